// The shop at a glance: orders per day over two weeks (a plain SVG chart), what waits, and
// the service's write rate and errors. Refreshes itself every 10 s.
import { useEffect } from 'preact/hooks';
import { api } from '../api.js';
import { Loading, useLoad } from '../ui.jsx';

/// The scale's top: the first of 1, 2, 5, 10, 20, 50… that holds `most`.
function roundUp(most) {
  for (let power = 1; ; power *= 10) {
    for (const step of [1, 2, 5]) if (step * power >= most) return step * power;
  }
}

function OrdersChart({ days }) {
  const width = 1200;
  const height = 240;
  const left = 36;
  const bottom = 28;
  const top = 12;
  const most = Math.max(1, ...days.map((d) => d.orders));
  const scale = roundUp(most);
  const slot = (width - left) / Math.max(1, days.length);
  const y = (value) => top + (height - top - bottom) * (1 - value / scale);
  return (
    <svg class="chart" viewBox={`0 0 ${width} ${height}`} role="img" aria-label="Orders per day">
      {(scale % 2 === 0 ? [0, scale / 2, scale] : [0, scale]).map((tick) => (
        <g key={tick}>
          <line class="grid" x1={left} x2={width} y1={y(tick)} y2={y(tick)} />
          <text class="axis" x={left - 6} y={y(tick) + 4} text-anchor="end">
            {tick}
          </text>
        </g>
      ))}
      {days.map((day, i) => (
        <g key={day.day}>
          <rect class="bar" x={left + i * slot + slot * 0.15} width={slot * 0.7} y={y(day.orders)} height={y(0) - y(day.orders)}>
            <title>{`${day.day}: ${day.orders} orders`}</title>
          </rect>
          {day.orders > 0 && (
            <text class="value" x={left + i * slot + slot / 2} y={y(day.orders) - 4} text-anchor="middle">
              {day.orders}
            </text>
          )}
          <text class="axis" x={left + i * slot + slot / 2} y={height - 8} text-anchor="middle">
            {day.day.slice(5)}
          </text>
        </g>
      ))}
    </svg>
  );
}

function Figure({ label, value, href, alert }) {
  const body = (
    <>
      <span class="figure-value">{value}</span>
      <span class="figure-label">{label}</span>
    </>
  );
  return href ? (
    <a class={alert ? 'card figure alert' : 'card figure'} href={href}>
      {body}
    </a>
  ) : (
    <div class={alert ? 'card figure alert' : 'card figure'}>{body}</div>
  );
}

export function DashboardPage() {
  const board = useLoad(() => api('GET', '/dashboard'), []);
  useEffect(() => {
    const timer = setInterval(board.reload, 10000);
    return () => clearInterval(timer);
  }, [board.reload]);
  const data = board.data;
  return (
    <section>
      <div class="heading">
        <h1>Dashboard</h1>
      </div>
      <Loading state={board}>
        {data && (
          <>
            <div class="figures">
              <Figure label="pending orders" value={data.pendingOrders} href="#/orders" />
              <Figure label="accounts held for review" value={data.reviewAccounts} href="#/review" alert={data.reviewAccounts > 0} />
              <Figure label="writes per second" value={Number(data.writesPerSecond || 0).toFixed(1)} />
              <Figure label="server errors since start" value={data.errors} alert={data.errors > 0} />
            </div>
            <div class="card">
              <h2>Orders per day (last 14 days, UTC)</h2>
              <OrdersChart days={data.ordersPerDay || []} />
            </div>
          </>
        )}
      </Loading>
    </section>
  );
}
