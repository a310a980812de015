// The order queue with its filters, and one order's page with the moves its state allows.
import { useState } from 'preact/hooks';
import { api, pathPart, queryString } from '../api.js';
import {
  DoneNote,
  Empty,
  ConfirmButton,
  counted,
  ErrorNote,
  Evidence,
  Field,
  LedgerTable,
  Loading,
  StateTag,
  TextInput,
  formatTime,
  useAction,
  useLoad,
} from '../ui.jsx';

export const orderStates = ['review', 'pending', 'shipped', 'complete', 'cancelled'];

export function Delivery({ delivery }) {
  if (!delivery) return <span class="muted">none given</span>;
  return (
    <div class="delivery">
      <div>{delivery.name}</div>
      <div>{delivery.address}</div>
      <div>{delivery.city}</div>
      <div class="muted">{delivery.phone}</div>
    </div>
  );
}

export function OrdersTable({ orders, showDelivery = true, emptyText = 'No orders match.' }) {
  const columns = showDelivery ? 8 : 7;
  return (
    <table class="table orders">
      <thead>
        <tr>
          <th class="number">Order</th>
          <th>Placed (UTC)</th>
          <th>Account</th>
          <th>Item</th>
          <th class="number">Coins</th>
          <th>State</th>
          {showDelivery && <th>Deliver to</th>}
          <th>Tracking</th>
        </tr>
      </thead>
      <tbody>
        {orders.length === 0 && <Empty columns={columns} text={emptyText} />}
        {orders.map((order) => (
          <tr key={order.id}>
            <td class="number">
              <a href={`#/orders/${order.id}`}>#{order.id}</a>
            </td>
            <td class="nowrap">{formatTime(order.createdAt)}</td>
            <td>
              <a href={`#/accounts/${pathPart(order.account)}`}>{order.accountName || order.account}</a>
              <div class="muted small">
                {order.account}
                {order.referenceCode ? ` · ${order.referenceCode}` : ''}
              </div>
            </td>
            <td>
              {order.itemTitle}
              <div class="muted small">item {order.itemId}</div>
            </td>
            <td class="number">{order.cost}</td>
            <td>
              <StateTag state={order.state} />
            </td>
            {showDelivery && (
              <td>
                <Delivery delivery={order.delivery} />
              </td>
            )}
            <td>{order.tracking}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

const noFilters = { state: '', from: '', to: '', account: '', item: '', q: '' };

export function OrdersPage() {
  // The queue an operator works through opens first: orders waiting to be shipped.
  const [draft, setDraft] = useState({ ...noFilters, state: 'pending' });
  const [filters, setFilters] = useState(draft);
  const orders = useLoad(() => api('GET', `/orders${queryString(filters)}`), [filters]);
  const catalogue = useLoad(() => api('GET', '/catalogue'), []);
  const set = (key) => (value) => setDraft((old) => ({ ...old, [key]: value }));
  const apply = (event) => {
    event.preventDefault();
    setFilters({ ...draft });
  };
  const clear = () => {
    setDraft(noFilters);
    setFilters(noFilters);
  };
  return (
    <section>
      <div class="heading">
        <h1>Orders</h1>
        <a class="button" href={`/api/orders.csv${queryString(filters)}`} download="orders.csv">
          Export CSV
        </a>
      </div>
      <form class="filters" onSubmit={apply}>
        <Field label="State">
          <select name="state" value={draft.state} onChange={(e) => set('state')(e.currentTarget.value)}>
            <option value="">any</option>
            {orderStates.map((s) => (
              <option key={s} value={s}>
                {s}
              </option>
            ))}
          </select>
        </Field>
        <Field label="From">
          <TextInput name="from" type="date" value={draft.from} set={set('from')} />
        </Field>
        <Field label="To">
          <TextInput name="to" type="date" value={draft.to} set={set('to')} />
        </Field>
        <Field label="Account id">
          <TextInput name="account" value={draft.account} set={set('account')} />
        </Field>
        <Field label="Item">
          <select name="item" value={draft.item} onChange={(e) => set('item')(e.currentTarget.value)}>
            <option value="">any</option>
            {(catalogue.data?.items || []).map((item) => (
              <option key={item.id} value={String(item.id)}>
                {item.title}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Search" wide>
          <TextInput name="q" type="search" placeholder="name, code, item, city…" value={draft.q} set={set('q')} />
        </Field>
        <div class="buttons">
          <button type="submit" class="button primary">
            Show
          </button>
          <button type="button" class="button" onClick={clear}>
            Clear
          </button>
        </div>
      </form>
      <Loading state={orders}>
        <p class="muted count">{counted(orders.data?.orders.length || 0, 'order')}</p>
        <OrdersTable orders={orders.data?.orders || []} />
      </Loading>
    </section>
  );
}

function ShipForm({ onShip, busy }) {
  const [tracking, setTracking] = useState('');
  return (
    <form
      class="inline-form"
      onSubmit={(event) => {
        event.preventDefault();
        onShip(tracking.trim());
      }}
    >
      <Field label="Tracking">
        <TextInput name="tracking" value={tracking} set={setTracking} placeholder="carrier and number" />
      </Field>
      <button type="submit" class="button primary" disabled={busy}>
        Ship
      </button>
    </form>
  );
}

/// The moves an order's page offers, each from the states that allow it.
function orderMoves(order) {
  const buyer = order.accountName || order.account;
  return [
    {
      verb: 'complete',
      from: ['pending', 'shipped'],
      label: 'Complete',
      title: `Complete order #${order.id}?`,
      message: 'The buyer sees the order as complete.',
      confirmLabel: 'Complete',
    },
    {
      verb: 'cancel',
      from: ['review', 'pending', 'shipped'],
      label: 'Cancel…',
      danger: true,
      title: `Cancel order #${order.id}?`,
      message: `${order.cost} coins go back to ${buyer}.`,
      reasonLabel: 'Reason',
      confirmLabel: 'Cancel the order',
    },
    {
      verb: 'reopen',
      from: ['complete', 'shipped', 'cancelled'],
      label: 'Reopen',
      title: `Reopen order #${order.id}?`,
      message:
        order.state === 'cancelled'
          ? `It becomes pending and takes its ${order.cost} coins from ${buyer} again.`
          : 'It becomes pending again.',
      confirmLabel: 'Reopen',
    },
  ];
}

export function OrderPage({ id }) {
  const details = useLoad(() => api('GET', `/orders/${pathPart(id)}`), [id]);
  const action = useAction();
  const move = (verb, body, done) =>
    action.run(async () => {
      await api('POST', `/orders/${pathPart(id)}/${verb}`, body);
      details.reload();
    }, done);
  const order = details.data?.order;
  const review = details.data?.review;
  return (
    <section>
      <p>
        <a href="#/orders">← Orders</a>
      </p>
      <Loading state={details}>
        {order && (
          <>
            <div class="heading">
              <h1>
                Order #{order.id} <StateTag state={order.state} />
              </h1>
            </div>
            <div class="columns">
              <dl class="card facts">
                <dt>Item</dt>
                <dd>
                  {order.itemTitle} <span class="muted">(item {order.itemId})</span>
                </dd>
                <dt>Cost</dt>
                <dd>{order.cost} coins</dd>
                <dt>Buyer</dt>
                <dd>
                  <a href={`#/accounts/${pathPart(order.account)}`}>{order.accountName || order.account}</a>
                  <div class="muted small">
                    {order.account}
                    {order.referenceCode ? ` · code ${order.referenceCode}` : ''}
                  </div>
                </dd>
                <dt>Placed</dt>
                <dd>{formatTime(order.createdAt)} UTC</dd>
                <dt>Updated</dt>
                <dd>{order.updatedAt ? `${formatTime(order.updatedAt)} UTC` : <span class="muted">not since</span>}</dd>
                <dt>Tracking</dt>
                <dd>{order.tracking || <span class="muted">none</span>}</dd>
              </dl>
              <div class="card">
                <h2>Deliver to</h2>
                <Delivery delivery={order.delivery} />
              </div>
            </div>
            {review && (
              <div class="card warning">
                <h2>Held for review</h2>
                <p>
                  {review.name || review.account} was marked on {formatTime(review.markedAt)} UTC;{' '}
                  {counted(review.heldOrders, 'held order')}. <a href="#/review">Review page</a>
                </p>
                <Evidence text={review.evidence} />
              </div>
            )}
            <div class="card actions">
              <h2>Move</h2>
              {order.state === 'pending' && (
                <ShipForm busy={action.busy} onShip={(tracking) => move('ship', { tracking }, 'Shipped.')} />
              )}
              <div class="buttons">
                {orderMoves(order)
                  .filter((move) => move.from.includes(order.state))
                  .map(({ verb, from, ...move }) => (
                    <ConfirmButton
                      key={verb}
                      disabled={action.busy}
                      {...move}
                      onConfirm={(reason) =>
                        api('POST', `/orders/${pathPart(id)}/${verb}`, move.reasonLabel ? { reason } : undefined).then(
                          details.reload,
                        )
                      }
                    />
                  ))}
              </div>
              <ErrorNote text={action.error} />
              <DoneNote text={action.note} />
            </div>
            <h2>Buyer's coin ledger</h2>
            <LedgerTable ledger={details.data.ledger || []} />
          </>
        )}
      </Loading>
    </section>
  );
}
