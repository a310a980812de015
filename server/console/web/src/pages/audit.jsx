// Every change to a player's data, newest first, with who made it.
import { useState } from 'preact/hooks';
import { api, queryString } from '../api.js';
import { Empty, Field, Loading, TextInput, formatTime, useLoad } from '../ui.jsx';

export function AuditPage() {
  const none = { account: '', since: '', limit: '200' };
  const [draft, setDraft] = useState(none);
  const [filters, setFilters] = useState(none);
  const audit = useLoad(() => api('GET', `/audit${queryString(filters)}`), [filters]);
  const set = (key) => (value) => setDraft((old) => ({ ...old, [key]: value }));
  const entries = audit.data?.entries || [];
  return (
    <section>
      <div class="heading">
        <h1>Audit log</h1>
      </div>
      <form
        class="filters"
        onSubmit={(event) => {
          event.preventDefault();
          setFilters({ ...draft });
        }}
      >
        <Field label="Account id">
          <TextInput name="account" value={draft.account} set={set('account')} />
        </Field>
        <Field label="Since">
          <TextInput name="since" type="date" value={draft.since} set={set('since')} />
        </Field>
        <Field label="At most">
          <TextInput name="limit" type="number" min="1" max="5000" value={draft.limit} set={set('limit')} />
        </Field>
        <div class="buttons">
          <button type="submit" class="button primary">
            Show
          </button>
        </div>
      </form>
      <Loading state={audit}>
        <table class="table">
          <thead>
            <tr>
              <th>When (UTC)</th>
              <th>Who</th>
              <th>Action</th>
              <th>Account</th>
              <th>Subject</th>
              <th class="number">Coins</th>
              <th class="number">Level</th>
              <th>Detail</th>
            </tr>
          </thead>
          <tbody>
            {entries.length === 0 && <Empty columns={8} text="No entries." />}
            {entries.map((entry) => (
              <tr key={entry.id}>
                <td class="nowrap">{formatTime(entry.at)}</td>
                <td>{entry.actor}</td>
                <td>{entry.action}</td>
                <td>{entry.account}</td>
                <td>{entry.subject}</td>
                <td class="number">{entry.coins ?? ''}</td>
                <td class="number">{entry.level ?? ''}</td>
                <td>{entry.detail}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Loading>
    </section>
  );
}
