// The shop's items in shop order: add, edit in place (the item keeps its number), remove, move
// up or down, mark out of stock, and a picture with a preview (the server scales it down).
import { useState } from 'preact/hooks';
import { api } from '../api.js';
import { ConfirmButton, DoneNote, ErrorNote, Field, Loading, TextInput, useAction, useLoad } from '../ui.jsx';

function pictureUrl(base64) {
  // The server stores PNG; the first bytes tell a JPEG from a PNG for a picture it has not seen.
  return base64 ? `data:${base64.startsWith('/9j/') ? 'image/jpeg' : 'image/png'};base64,${base64}` : '';
}

function readPicture(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(new Error(`${file.name} cannot be read.`));
    reader.readAsDataURL(file);
  });
}

/// A file input with a preview; `onPicture` gets the data URL, or "" when none is chosen.
function PicturePicker({ preview, onPicture, label = 'Picture' }) {
  const [error, setError] = useState('');
  const choose = async (event) => {
    const file = event.currentTarget.files[0];
    setError('');
    if (!file) return onPicture('');
    if (!['image/png', 'image/jpeg'].includes(file.type)) {
      setError('Choose a PNG or JPEG picture.');
      return onPicture('');
    }
    try {
      onPicture(await readPicture(file));
    } catch (failure) {
      setError(failure.message);
    }
  };
  return (
    <div class="picture-picker">
      <Field label={label}>
        <input name="picture" type="file" accept="image/png,image/jpeg" onChange={choose} />
      </Field>
      {preview ? <img class="thumb large" src={preview} alt="preview" /> : <span class="thumb large none">no picture</span>}
      <ErrorNote text={error} />
    </div>
  );
}

function ItemFields({ draft, set }) {
  return (
    <>
      <Field label="Title" wide>
        <TextInput name="title" required value={draft.title} set={set('title')} />
      </Field>
      <Field label="Coins">
        <TextInput name="coins" type="number" min="1" step="1" required value={draft.coins} set={set('coins')} />
      </Field>
      <Field label="Price shown">
        <TextInput name="price" placeholder="e.g. 9 EUR" value={draft.price} set={set('price')} />
      </Field>
    </>
  );
}

const dataPart = (dataUrl) => dataUrl.slice(dataUrl.indexOf(',') + 1);

function itemBody(draft) {
  const body = { title: draft.title.trim(), coins: Number(draft.coins), price: draft.price.trim() };
  if (draft.picture) body.picture = dataPart(draft.picture);
  return body;
}

function AddItem({ onAdded }) {
  const empty = { title: '', coins: '', price: '', picture: '' };
  const [draft, setDraft] = useState(empty);
  const [form, setForm] = useState(0);
  const action = useAction();
  const set = (key) => (value) => setDraft((old) => ({ ...old, [key]: value }));
  const submit = async (event) => {
    event.preventDefault();
    const added = await action.run(async () => {
      await api('POST', '/catalogue', itemBody(draft));
    }, `${draft.title.trim()} added.`);
    if (added) {
      setDraft(empty);
      setForm(form + 1); // a new form clears the file input too
      onAdded();
    }
  };
  return (
    <form class="card item-form" onSubmit={submit} key={form} aria-label="Add an item">
      <h2>Add an item</h2>
      <div class="form-row">
        <ItemFields draft={draft} set={set} />
      </div>
      <PicturePicker preview={draft.picture} onPicture={set('picture')} />
      <ErrorNote text={action.error} />
      <DoneNote text={action.note} />
      <div class="buttons">
        <button type="submit" class="button primary" disabled={action.busy}>
          Add item
        </button>
      </div>
    </form>
  );
}

function EditRow({ item, onDone }) {
  const [draft, setDraft] = useState({ title: item.title, coins: String(item.coins), price: item.price || '', picture: '' });
  const action = useAction();
  const set = (key) => (value) => setDraft((old) => ({ ...old, [key]: value }));
  const save = async (event) => {
    event.preventDefault();
    if (await action.run(() => api('PUT', `/catalogue/${item.id}`, itemBody(draft)))) onDone(`${draft.title.trim()} saved.`);
  };
  return (
    <tr class="editing">
      <td colSpan={7}>
        <form class="item-form" onSubmit={save} aria-label={`Edit item ${item.id}`}>
          <div class="form-row">
            <span class="muted">Item {item.id}</span>
            <ItemFields draft={draft} set={set} />
          </div>
          <PicturePicker
            label="New picture (optional)"
            preview={draft.picture || pictureUrl(item.picture)}
            onPicture={set('picture')}
          />
          <ErrorNote text={action.error} />
          <div class="buttons">
            <button type="button" class="button" onClick={() => onDone('')}>
              Back
            </button>
            <button type="submit" class="button primary" disabled={action.busy}>
              Save
            </button>
          </div>
        </form>
      </td>
    </tr>
  );
}

export function CataloguePage() {
  const catalogue = useLoad(() => api('GET', '/catalogue'), []);
  const [editing, setEditing] = useState(null);
  const [note, setNote] = useState('');
  const action = useAction();
  const items = catalogue.data?.items || [];
  const change = (fn, text = '') =>
    action.run(async () => {
      await fn();
      setNote(text);
      catalogue.reload();
    });
  const move = (index, by) => {
    const ids = items.map((item) => item.id);
    [ids[index], ids[index + by]] = [ids[index + by], ids[index]];
    change(() => api('POST', '/catalogue/order', { ids }));
  };
  return (
    <section>
      <div class="heading">
        <h1>Catalogue</h1>
      </div>
      <p class="muted">The game's shop shows the items in stock in this order.</p>
      <ErrorNote text={action.error} />
      <DoneNote text={note} />
      <Loading state={catalogue}>
        <table class="table catalogue">
          <thead>
            <tr>
              <th>Order</th>
              <th>Picture</th>
              <th class="number">Item</th>
              <th>Title</th>
              <th class="number">Coins</th>
              <th>Price</th>
              <th>In stock</th>
              <th></th>
            </tr>
          </thead>
          <tbody>
            {items.length === 0 && (
              <tr>
                <td colSpan={8} class="empty">
                  The catalogue is empty.
                </td>
              </tr>
            )}
            {items.map((item, index) =>
              editing === item.id ? (
                <EditRow
                  key={item.id}
                  item={item}
                  onDone={(text) => {
                    setEditing(null);
                    setNote(text);
                    catalogue.reload();
                  }}
                />
              ) : (
                <tr key={item.id} class={item.inStock ? '' : 'out-of-stock'}>
                  <td class="nowrap">
                    <button
                      type="button"
                      class="button small"
                      aria-label={`Move ${item.title} up`}
                      disabled={index === 0 || action.busy}
                      onClick={() => move(index, -1)}
                    >
                      ↑
                    </button>{' '}
                    <button
                      type="button"
                      class="button small"
                      aria-label={`Move ${item.title} down`}
                      disabled={index === items.length - 1 || action.busy}
                      onClick={() => move(index, 1)}
                    >
                      ↓
                    </button>
                  </td>
                  <td>
                    {item.picture ? (
                      <img class="thumb" src={pictureUrl(item.picture)} alt="" />
                    ) : (
                      <span class="thumb none">none</span>
                    )}
                  </td>
                  <td class="number">{item.id}</td>
                  <td>{item.title}</td>
                  <td class="number">{item.coins}</td>
                  <td>{item.price}</td>
                  <td class="nowrap">
                    {item.inStock ? 'yes' : <span class="tag state-cancelled">out of stock</span>}{' '}
                    <button
                      type="button"
                      class="button small"
                      disabled={action.busy}
                      onClick={() =>
                        change(
                          () => api('PUT', `/catalogue/${item.id}`, { inStock: !item.inStock }),
                          `${item.title} is ${item.inStock ? 'out of stock' : 'in stock'}.`,
                        )
                      }
                    >
                      {item.inStock ? 'Mark out of stock' : 'Back in stock'}
                    </button>
                  </td>
                  <td class="nowrap">
                    <button type="button" class="button small" onClick={() => setEditing(item.id)}>
                      Edit
                    </button>{' '}
                    <ConfirmButton
                      label="Remove"
                      small
                      danger
                      title={`Remove ${item.title}?`}
                      message="It leaves the shop. Orders already placed for it stay as they are."
                      confirmLabel="Remove"
                      onConfirm={() =>
                        api('DELETE', `/catalogue/${item.id}`).then(() => {
                          setNote(`${item.title} removed.`);
                          catalogue.reload();
                        })
                      }
                    />
                  </td>
                </tr>
              ),
            )}
          </tbody>
        </table>
      </Loading>
      <AddItem
        onAdded={() => {
          setNote('');
          catalogue.reload();
        }}
      />
    </section>
  );
}
