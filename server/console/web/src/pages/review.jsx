// Accounts the earn check holds, with its evidence: clearing releases their held orders, rejecting
// cancels them and returns the coins.
import { api, pathPart } from '../api.js';
import { useState } from 'preact/hooks';
import { ConfirmButton, DoneNote, counted, Evidence, Loading, formatTime, useLoad } from '../ui.jsx';

export function ReviewPage() {
  const held = useLoad(() => api('GET', '/review'), []);
  const [note, setNote] = useState('');
  const accounts = held.data?.accounts || [];
  const done = (text) => () => {
    setNote(text);
    held.reload();
  };
  return (
    <section>
      <div class="heading">
        <h1>Review</h1>
      </div>
      <p class="muted">Accounts whose reports play could not have earned. Their orders wait here until you decide.</p>
      <DoneNote text={note} />
      <Loading state={held}>
        {accounts.length === 0 && <p class="card empty">No account is held for review.</p>}
        {accounts.map((entry) => {
          const who = entry.name || entry.account;
          return (
            <article class="card review" key={entry.account}>
              <div class="heading">
                <h2>
                  <a href={`#/accounts/${pathPart(entry.account)}`}>{who}</a>{' '}
                  <span class="muted small">{entry.account}</span>
                </h2>
                <div class="buttons">
                  <ConfirmButton
                    label="Clear"
                    primary
                    title={`Clear ${who}?`}
                    message={`The mark is removed; its held orders (${entry.heldOrders}) become pending.`}
                    confirmLabel="Clear"
                    onConfirm={() => api('POST', `/review/${pathPart(entry.account)}/clear`).then(done(`${who} cleared.`))}
                  />
                  <ConfirmButton
                    label="Reject…"
                    danger
                    title={`Reject ${who}'s held orders?`}
                    message={`Its held orders (${entry.heldOrders}) are cancelled and their coins returned. The mark stays.`}
                    reasonLabel="Reason"
                    confirmLabel="Reject"
                    onConfirm={(reason) =>
                      api('POST', `/review/${pathPart(entry.account)}/reject`, { reason }).then(
                        done(`${who}'s held orders rejected.`),
                      )
                    }
                  />
                </div>
              </div>
              <p class="muted">
                Marked {formatTime(entry.markedAt)} UTC · {counted(entry.heldOrders, 'held order')}
              </p>
              <Evidence text={entry.evidence} />
            </article>
          );
        })}
      </Loading>
    </section>
  );
}
