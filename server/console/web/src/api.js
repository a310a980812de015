// The one way the pages talk to the console API: JSON in and out, the CSRF token on every unsafe
// method, the API's own {"error"} sentence carried to the page.

let csrfToken = '';
let onSessionLost = () => {};

export function setCsrfToken(token) {
  csrfToken = token || '';
}

/// `handler` runs when the API answers 401 to anything but the login itself.
export function setSessionLostHandler(handler) {
  onSessionLost = handler;
}

export class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

export async function api(method, path, body) {
  const headers = { Accept: 'application/json' };
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  if (method !== 'GET' && method !== 'HEAD') headers['X-CSRF-Token'] = csrfToken;
  let reply;
  try {
    reply = await fetch(`/api${path}`, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      credentials: 'same-origin',
    });
  } catch {
    throw new ApiError(0, 'The console server cannot be reached.');
  }
  if (reply.status === 204) return null;
  let data = null;
  try {
    data = await reply.json();
  } catch {
    data = null;
  }
  if (!reply.ok) {
    const message =
      data && typeof data.error === 'string' && data.error ? data.error : `The server answered ${reply.status}.`;
    if (reply.status === 401 && path !== '/login') onSessionLost();
    throw new ApiError(reply.status, message);
  }
  return data;
}

/// A query string of the filters that are set ("" when none is).
export function queryString(filters) {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(filters)) {
    if (value !== undefined && value !== null && String(value).trim() !== '') params.set(key, String(value).trim());
  }
  const text = params.toString();
  return text ? `?${text}` : '';
}

export const pathPart = encodeURIComponent;
