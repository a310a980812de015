// The operator console: a login, then one page per task, chosen by the address's #fragment so a
// reload or a shared link opens the same page.
import { render } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { api, setCsrfToken, setSessionLostHandler } from './api.js';
import { ErrorNote, Field, TextInput, useAction } from './ui.jsx';
import { AccountPage, AccountsPage } from './pages/accounts.jsx';
import { AuditPage } from './pages/audit.jsx';
import { CataloguePage } from './pages/catalogue.jsx';
import { DashboardPage } from './pages/dashboard.jsx';
import { OrderPage, OrdersPage } from './pages/orders.jsx';
import { ReviewPage } from './pages/review.jsx';
import './style.css';

const sections = [
  { path: 'orders', title: 'Orders' },
  { path: 'review', title: 'Review' },
  { path: 'catalogue', title: 'Catalogue' },
  { path: 'accounts', title: 'Accounts' },
  { path: 'audit', title: 'Audit log' },
  { path: 'dashboard', title: 'Dashboard' },
];

function currentRoute() {
  const parts = location.hash.replace(/^#\/?/, '').split('/').map(decodeURIComponent);
  const section = sections.some((s) => s.path === parts[0]) ? parts[0] : 'orders';
  return { section, id: parts[1] || '' };
}

function useRoute() {
  const [route, setRoute] = useState(currentRoute);
  useEffect(() => {
    const changed = () => setRoute(currentRoute());
    addEventListener('hashchange', changed);
    return () => removeEventListener('hashchange', changed);
  }, []);
  return route;
}

function Page({ route }) {
  switch (route.section) {
    case 'review':
      return <ReviewPage />;
    case 'catalogue':
      return <CataloguePage />;
    case 'accounts':
      return route.id ? <AccountPage account={route.id} /> : <AccountsPage />;
    case 'audit':
      return <AuditPage />;
    case 'dashboard':
      return <DashboardPage />;
    default:
      return route.id ? <OrderPage id={route.id} /> : <OrdersPage />;
  }
}

function Login({ onLogin, notice }) {
  const [name, setName] = useState('');
  const [password, setPassword] = useState('');
  const action = useAction();
  const submit = async (event) => {
    event.preventDefault();
    await action.run(async () => {
      const session = await api('POST', '/login', { name, password });
      onLogin(session);
    });
  };
  return (
    <main class="login">
      <form class="card login-card" onSubmit={submit}>
        <h1>Purrvale console</h1>
        <p class="muted">Log in with your operator name and password.</p>
        {notice && <p class="note">{notice}</p>}
        <Field label="Name">
          <TextInput name="name" autocomplete="username" required value={name} set={setName} />
        </Field>
        <Field label="Password">
          <TextInput
            name="password"
            type="password"
            autocomplete="current-password"
            required
            value={password}
            set={setPassword}
          />
        </Field>
        <ErrorNote text={action.error} />
        <button type="submit" class="button primary" disabled={action.busy}>
          Log in
        </button>
      </form>
    </main>
  );
}

function Shell({ operator, onLogout }) {
  const route = useRoute();
  const action = useAction();
  const logout = () => action.run(async () => {
    await api('POST', '/logout');
    onLogout('');
  });
  return (
    <>
      <header class="top">
        <span class="brand">Purrvale console</span>
        <nav>
          {sections.map((s) => (
            <a key={s.path} href={`#/${s.path}`} class={route.section === s.path ? 'current' : ''}>
              {s.title}
            </a>
          ))}
        </nav>
        <span class="who">
          logged in as <strong data-testid="operator">{operator}</strong>
        </span>
        <button type="button" class="button small" onClick={logout} disabled={action.busy}>
          Log out
        </button>
      </header>
      <ErrorNote text={action.error} />
      <main class="page">
        <Page route={route} key={`${route.section}/${route.id}`} />
      </main>
    </>
  );
}

function App() {
  // undefined while the session is asked for; null when logged out.
  const [operator, setOperator] = useState(undefined);
  const [notice, setNotice] = useState('');
  const loggedIn = (session) => {
    setCsrfToken(session.csrf);
    setOperator(session.operator);
    setNotice('');
  };
  const loggedOut = (why) => {
    setCsrfToken('');
    setOperator(null);
    setNotice(why);
  };
  useEffect(() => {
    setSessionLostHandler(() => loggedOut('Your session has ended; log in again.'));
    api('GET', '/session').then(loggedIn, () => loggedOut(''));
  }, []);
  if (operator === undefined) return <p class="muted page">Loading…</p>;
  if (operator === null) return <Login onLogin={loggedIn} notice={notice} />;
  return <Shell operator={operator} onLogout={loggedOut} />;
}

render(<App />, document.getElementById('app'));
