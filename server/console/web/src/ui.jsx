// Small pieces every page uses: loading with errors, the confirmation dialog, tags, times.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';

/// Runs `load` now and whenever a dependency changes; `reload` runs it again.
export function useLoad(load, deps) {
  const [state, setState] = useState({ data: null, error: '', loading: true });
  const generation = useRef(0);
  const run = useCallback(() => {
    const mine = ++generation.current;
    setState((old) => ({ ...old, loading: true }));
    load().then(
      (data) => mine === generation.current && setState({ data, error: '', loading: false }),
      (error) => mine === generation.current && setState({ data: null, error: error.message, loading: false }),
    );
  }, deps);
  useEffect(run, [run]);
  return { ...state, reload: run };
}

/// An action's state: `run(fn)` shows its error, or its success note, and reports whether it worked.
export function useAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [note, setNote] = useState('');
  const run = async (fn, success = '') => {
    setBusy(true);
    setError('');
    setNote('');
    try {
      await fn();
      setNote(success);
      return true;
    } catch (failure) {
      setError(failure.message);
      return false;
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, note, run };
}

export function ErrorNote({ text }) {
  return text ? (
    <p class="note error" role="alert">
      {text}
    </p>
  ) : null;
}

export function DoneNote({ text }) {
  return text ? (
    <p class="note done" role="status">
      {text}
    </p>
  ) : null;
}

export function Loading({ state, children }) {
  if (state.error) return <ErrorNote text={state.error} />;
  if (!state.data) return <p class="muted">Loading…</p>;
  return children;
}

/// A confirmation for a move that changes a player's data. With `reasonLabel` it asks for a reason
/// (required) and hands it to `onConfirm`.
export function ConfirmDialog({ title, message, confirmLabel, danger, reasonLabel, onConfirm, onClose }) {
  const [reason, setReason] = useState('');
  const action = useAction();
  const first = useRef(null);
  useEffect(() => first.current && first.current.focus(), []);
  const submit = async (event) => {
    event.preventDefault();
    if (reasonLabel && !reason.trim()) return;
    if (await action.run(() => onConfirm(reason.trim()))) onClose();
  };
  return (
    <div class="overlay" role="presentation">
      <form class="dialog" role="dialog" aria-modal="true" aria-labelledby="dialog-title" onSubmit={submit}>
        <h2 id="dialog-title">{title}</h2>
        {message && <p>{message}</p>}
        {reasonLabel && (
          <label class="field">
            <span>{reasonLabel}</span>
            <input
              ref={first}
              name="reason"
              required
              value={reason}
              onInput={(event) => setReason(event.currentTarget.value)}
            />
          </label>
        )}
        <ErrorNote text={action.error} />
        <div class="buttons">
          <button type="button" class="button" onClick={onClose}>
            Back
          </button>
          <button
            ref={reasonLabel ? undefined : first}
            type="submit"
            class={danger ? 'button danger' : 'button primary'}
            disabled={action.busy || (reasonLabel && !reason.trim())}
          >
            {confirmLabel}
          </button>
        </div>
      </form>
    </div>
  );
}

/// A button that asks first: it opens a ConfirmDialog with the rest of its props.
export function ConfirmButton({ label, danger, primary, small, disabled, ...dialog }) {
  const [open, setOpen] = useState(false);
  const kind = danger ? 'danger' : primary ? 'primary' : '';
  return (
    <>
      <button
        type="button"
        class={`button ${kind} ${small ? 'small' : ''}`}
        disabled={disabled}
        onClick={() => setOpen(true)}
      >
        {label}
      </button>
      {open && <ConfirmDialog danger={danger} {...dialog} onClose={() => setOpen(false)} />}
    </>
  );
}

export function StateTag({ state }) {
  return <span class={`tag state-${state}`}>{state}</span>;
}

/// "2027-01-04 10:00" in UTC, the zone the server records; anything unreadable as it came.
export function formatTime(text) {
  if (!text) return '';
  const time = new Date(text);
  if (Number.isNaN(time.getTime())) return String(text);
  return time.toISOString().slice(0, 16).replace('T', ' ');
}

export function Field({ label, children, wide }) {
  return (
    <label class={wide ? 'field wide' : 'field'}>
      <span>{label}</span>
      {children}
    </label>
  );
}

/// An input bound to `value`/`set`, so forms read as a list of fields.
export function TextInput({ value, set, ...rest }) {
  return <input value={value} onInput={(event) => set(event.currentTarget.value)} {...rest} />;
}

export function Empty({ columns, text }) {
  return (
    <tr>
      <td colSpan={columns} class="empty">
        {text}
      </td>
    </tr>
  );
}

export function LedgerTable({ ledger }) {
  return (
    <table class="table">
      <thead>
        <tr>
          <th>When (UTC)</th>
          <th>Kind</th>
          <th class="number">Before</th>
          <th class="number">After</th>
          <th class="number">Change</th>
          <th class="number">Level</th>
          <th>Subject</th>
          <th>Detail</th>
        </tr>
      </thead>
      <tbody>
        {ledger.length === 0 && <Empty columns={8} text="No ledger rows." />}
        {ledger.map((row) => (
          <tr key={row.id}>
            <td class="nowrap">{formatTime(row.at)}</td>
            <td>
              <span class={`tag kind-${row.kind}`}>{row.kind}</span>
            </td>
            <td class="number">{row.before}</td>
            <td class="number">{row.after}</td>
            <td class="number">{signed(row.after - row.before)}</td>
            <td class="number">{row.level ?? ''}</td>
            <td>{row.subject}</td>
            <td>{row.detail}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function signed(number) {
  if (!Number.isFinite(number)) return '';
  return number > 0 ? `+${number}` : String(number);
}

/// The earn check's findings, one a line.
export function Evidence({ text }) {
  const lines = String(text || '')
    .split('\n')
    .filter((line) => line.trim());
  if (lines.length === 0) return <p class="muted">No evidence recorded.</p>;
  return (
    <ul class="evidence">
      {lines.map((line, i) => (
        <li key={i}>{line}</li>
      ))}
    </ul>
  );
}

/// "1 held order", "2 held orders".
export function counted(number, noun) {
  return `${number} ${noun}${number === 1 ? '' : 's'}`;
}
