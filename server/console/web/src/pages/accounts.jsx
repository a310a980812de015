// Finding a player by name, account id or code; their ledger and orders; a change of coins or
// level (always with a reason, which the audit log keeps); a ban.
import { useState } from 'preact/hooks';
import { api, pathPart, queryString } from '../api.js';
import {
  ConfirmButton,
  DoneNote,
  Empty,
  ErrorNote,
  Field,
  LedgerTable,
  Loading,
  TextInput,
  useAction,
  useLoad,
} from '../ui.jsx';
import { OrdersTable } from './orders.jsx';

// The game stores "0" for a player who bound no friend's code.
const boundTo = (account) => (account.boundCode === '0' ? '' : account.boundCode);

function Flags({ account }) {
  return (
    <>
      {account.banned && <span class="tag state-cancelled">banned</span>}{' '}
      {account.heldForReview && <span class="tag state-review">held for review</span>}
    </>
  );
}

export function AccountsPage() {
  const [draft, setDraft] = useState('');
  const [q, setQ] = useState('');
  const found = useLoad(() => api('GET', `/accounts${queryString({ q })}`), [q]);
  const accounts = found.data?.accounts || [];
  return (
    <section>
      <div class="heading">
        <h1>Accounts</h1>
      </div>
      <form
        class="filters"
        onSubmit={(event) => {
          event.preventDefault();
          setQ(draft);
        }}
      >
        <Field label="Name, account id or code" wide>
          <TextInput name="q" type="search" value={draft} set={setDraft} />
        </Field>
        <div class="buttons">
          <button type="submit" class="button primary">
            Search
          </button>
        </div>
      </form>
      <Loading state={found}>
        <table class="table">
          <thead>
            <tr>
              <th>Name</th>
              <th>Account id</th>
              <th>Code</th>
              <th>Bound to code</th>
              <th class="number">Coins</th>
              <th class="number">Level</th>
              <th></th>
            </tr>
          </thead>
          <tbody>
            {accounts.length === 0 && <Empty columns={7} text="No account matches." />}
            {accounts.map((account) => (
              <tr key={account.account}>
                <td>
                  <a href={`#/accounts/${pathPart(account.account)}`}>{account.name || '(no name)'}</a>
                </td>
                <td>{account.account}</td>
                <td>{account.referenceCode}</td>
                <td>{boundTo(account)}</td>
                <td class="number">{account.coins}</td>
                <td class="number">{account.level}</td>
                <td>
                  <Flags account={account} />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </Loading>
    </section>
  );
}

function EditAccount({ account, onSaved }) {
  const [coins, setCoins] = useState(String(account.coins));
  const [level, setLevel] = useState(String(account.level));
  const [reason, setReason] = useState('');
  const action = useAction();
  const changed = Number(coins) !== account.coins || Number(level) !== account.level;
  const save = async (event) => {
    event.preventDefault();
    const body = { reason: reason.trim() };
    if (Number(coins) !== account.coins) body.coins = Number(coins);
    if (Number(level) !== account.level) body.level = Number(level);
    if (await action.run(() => api('PATCH', `/accounts/${pathPart(account.account)}`, body), 'Saved.')) {
      setReason('');
      onSaved();
    }
  };
  return (
    <form class="card" onSubmit={save} aria-label="Edit coins or level">
      <h2>Change coins or level</h2>
      <div class="form-row">
        <Field label="Coins">
          <TextInput name="coins" type="number" min="0" step="1" required value={coins} set={setCoins} />
        </Field>
        <Field label="Level">
          <TextInput name="level" type="number" min="0" step="1" required value={level} set={setLevel} />
        </Field>
        <Field label="Reason (kept in the audit log)" wide>
          <TextInput name="reason" required value={reason} set={setReason} />
        </Field>
      </div>
      <ErrorNote text={action.error} />
      <DoneNote text={action.note} />
      <div class="buttons">
        <button type="submit" class="button primary" disabled={action.busy || !changed || !reason.trim()}>
          Save
        </button>
      </div>
    </form>
  );
}

export function AccountPage({ account: id }) {
  const details = useLoad(() => api('GET', `/accounts/${pathPart(id)}`), [id]);
  const account = details.data?.account;
  return (
    <section>
      <p>
        <a href="#/accounts">← Accounts</a>
      </p>
      <Loading state={details}>
        {account && (
          <>
            <div class="heading">
              <h1>
                {account.name || '(no name)'} <Flags account={account} />
              </h1>
              <div class="buttons">
                {account.banned ? (
                  <ConfirmButton
                    label="Unban"
                    title={`Lift the ban on ${account.name || account.account}?`}
                    message="The game serves the account again."
                    confirmLabel="Unban"
                    onConfirm={() => api('POST', `/accounts/${pathPart(id)}/unban`).then(details.reload)}
                  />
                ) : (
                  <ConfirmButton
                    label="Ban…"
                    danger
                    title={`Ban ${account.name || account.account}?`}
                    message="The game refuses the account's calls until the ban is lifted."
                    reasonLabel="Reason"
                    confirmLabel="Ban"
                    onConfirm={(reason) => api('POST', `/accounts/${pathPart(id)}/ban`, { reason }).then(details.reload)}
                  />
                )}
              </div>
            </div>
            <dl class="card facts wide">
              <dt>Account id</dt>
              <dd>{account.account}</dd>
              <dt>Code</dt>
              <dd>{account.referenceCode}</dd>
              <dt>Bound to code</dt>
              <dd>{boundTo(account) || <span class="muted">none</span>}</dd>
              <dt>Coins</dt>
              <dd>{account.coins}</dd>
              <dt>Level</dt>
              <dd>{account.level}</dd>
            </dl>
            <EditAccount account={account} onSaved={details.reload} key={`${account.coins}/${account.level}`} />
            <h2>Orders</h2>
            <OrdersTable orders={details.data.orders || []} showDelivery={false} emptyText="No orders yet." />
            <h2>Coin ledger</h2>
            <LedgerTable ledger={details.data.ledger || []} />
          </>
        )}
      </Loading>
    </section>
  );
}
