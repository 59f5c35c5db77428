// What every page's script shares: requests, the page's error message, elements
// built from data, and the confirmation dialog in front of a DELETE.
//
// Data only ever enters the page as text (textContent, setAttribute): a name such as
// <img src=x onerror=alert(1)> is shown as those characters.

// A request that failed: its status, the failure's code as the server names it
// ("not_found", "invalid", ...; empty when the answer gave none) and the message.
export class RequestError extends Error {
  constructor(message, status, code = '') {
    super(message);
    this.status = status;
    this.code = code;
  }
}

// What an error answer of the server says: the failure's code and message, which
// come in the headers X-Error-Code and X-Error-Message (percent-encoded). An answer
// without them (the server's own refusals before any page runs, a proxy's) is shown
// by its plain text when it has one, else by its status.
export async function serverFailure(answer) {
  const code = answer.headers.get('X-Error-Code') ?? '';
  let message = '';
  try {
    message = decodeURIComponent(answer.headers.get('X-Error-Message') ?? '').trim();
  } catch {
    // Not percent-encoded UTF-8, so not ours.
  }
  if (!message && (answer.headers.get('Content-Type') ?? '').startsWith('text/plain')) {
    message = (await answer.text()).trim();
  }
  return { code, message: message || `The server answered ${answer.status}.` };
}

// Sends a request and returns the answer; fails with a RequestError when the server
// answers with an error, cannot be reached, or the login has run out (the gate
// sends every request of a logged-out browser to the login page).
export async function request(url, { method = 'GET', json, body, headers = {} } = {}) {
  const init = { method, headers: { ...headers }, body, credentials: 'same-origin' };
  if (json !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(json);
  }
  let answer;
  try {
    answer = await fetch(url, init);
  } catch {
    throw new RequestError('The server cannot be reached. Check the connection and try again.', 0);
  }
  if (!answer.ok) {
    const { code, message } = await serverFailure(answer);
    throw new RequestError(message, answer.status, code);
  }
  if (answer.redirected && new URL(answer.url).pathname === '/login' &&
      new URL(url, location.href).pathname !== '/login') {
    throw new RequestError('Your login has expired. Log in again, then repeat what you did.', 401);
  }
  return answer;
}

// The answer's JSON object, or null for an empty body.
export async function requestJSON(url, options) {
  const text = await (await request(url, options)).text();
  if (text.trim() === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    throw new RequestError('The server sent an answer that cannot be read.', 200);
  }
}

// A record's name as the pages show it: "(no name)" for one of spaces only, stored
// before names had to hold more, so that a link to it still has text.
export function shownName(name) {
  return /\S/.test(name ?? '') ? name : '(no name)';
}

// An element with attributes and children; strings become text nodes.
export function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === false || value === null || value === undefined) continue;
    node.setAttribute(name, value === true ? '' : String(value));
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

// Shows a message in the page's error region (the layout has one), or hides it when
// the message is empty.
export function showError(message, region = document.getElementById('page-error')) {
  if (!region) return;
  const text = region.querySelector('[data-error-text]') ?? region;
  text.textContent = message ?? '';
  region.hidden = !message;
  if (message) region.scrollIntoView({ block: 'nearest' });
}

// Runs an action of the page and shows its failure instead of dropping it.
export async function guarded(action, region) {
  try {
    showError('', region);
    return await action();
  } catch (error) {
    showError(error instanceof RequestError ? error.message : `Something went wrong: ${error.message}`, region);
    return undefined;
  }
}

// Asks for confirmation in the layout's <dialog id="confirm-dialog">; resolves true
// when the person confirms.
export function confirmAction(question, confirmLabel = 'Delete') {
  const dialog = document.getElementById('confirm-dialog');
  if (!dialog || typeof dialog.showModal !== 'function') return Promise.resolve(window.confirm(question));
  dialog.querySelector('[data-dialog-text]').textContent = question;
  dialog.querySelector('[data-dialog-confirm]').textContent = confirmLabel;
  dialog.returnValue = '';
  dialog.showModal();
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'confirm'), { once: true });
  });
}

// Buttons with data-delete-url: confirm, send DELETE, then go to the page the
// answer's "redirect_url" names. One listener on `root` serves them all, however
// many rows a list has.
export function enableDeleteButtons(root = document) {
  for (const button of root.querySelectorAll('button[data-delete-url]')) button.hidden = false;
  root.addEventListener('click', async (event) => {
    const button = event.target.closest?.('button[data-delete-url]');
    if (!button || button.disabled) return;
    const what = button.dataset.deleteName ?? 'this record';
    const effect = button.dataset.deleteEffect ? ` ${button.dataset.deleteEffect}` : '';
    if (!(await confirmAction(`Delete ${what}?${effect} It can be restored from the Trash.`))) return;
    button.disabled = true;
    await guarded(async () => {
      const answer = await requestJSON(button.dataset.deleteUrl, { method: 'DELETE' });
      if (!answer || typeof answer.redirect_url !== 'string') {
        throw new RequestError('The server did not say which page comes next.', 200);
      }
      location.assign(answer.redirect_url);
    });
    button.disabled = false;
  });
}

// Marks the navigation link of the current section.
export function markCurrentNavigation() {
  const section = '/' + (location.pathname.split('/')[1] ?? '');
  for (const link of document.querySelectorAll('.nav-links a')) {
    if (link.getAttribute('href').split('/').slice(0, 2).join('/') === section) {
      link.setAttribute('aria-current', 'page');
    }
  }
}

// Text as the lists' search compares it: lower case, without accents and other
// marks, and the letters that carry their mark in themselves spelled plain, so that
// "zolc" finds "Żółć" and "nicolo" finds "Nicolò".
const plainLetters = { ł: 'l', ø: 'o', đ: 'd', ß: 'ss', æ: 'ae', œ: 'oe', ı: 'i', þ: 'th', ð: 'd' };
export function folded(text) {
  return text.toLowerCase().normalize('NFD').replace(/\p{M}/gu, '')
    .replace(/[łøđßæœıþð]/g, (letter) => plainLetters[letter]);
}

// How many rows a long list (.table-long) shows at first and adds at a time: the
// stylesheet hides the rows after the first 100 until List.js has the list.
const pageSize = 100;

// Search as one types and sortable columns on a list of table rows, by List.js
// (loaded by the page as a classic script). Each row carries its values as the data
// attributes `keys`, never read from the cells' markup; the box [data-search] looks
// through `searchKeys`; each header with data-sort-key gets a button that sorts by
// its key; `onUpdate(list)` runs after every search and sort. The server's page
// already says what the list shows, so List.js reads the rows only when the list
// first changes: with 2,000 rows that is a tenth of a second the page would wait.
// A long list shows a page of rows with a pager under it to show more. Without
// List.js the list stays complete, in the server's order, and false is returned.
export function enableSearchSort(container, { keys, searchKeys = keys, onUpdate = () => {} }) {
  if (typeof window.List !== 'function') return false;
  const table = container.querySelector('table');
  const rows = container.querySelector('tbody.list');
  const paged = table?.classList.contains('table-long') ?? false;
  let shownRows = paged ? pageSize : Infinity;
  let list;
  let pager;
  const updated = () => {
    onUpdate(list);
    pager?.update(list.matchingItems.length, shownRows);
  };
  const indexed = () => {
    if (!list) {
      list = new window.List(container, { valueNames: [{ data: keys }], listClass: 'list', page: shownRows });
      table?.setAttribute('data-indexed', '');
      list.on('updated', updated);
      updated();
    }
    return list;
  };
  if (paged) {
    pager = listPager(table, (count) => {
      shownRows = count;
      if (list) list.show(1, shownRows);
      else indexed();
    });
    pager.update(rows.children.length, shownRows);
  }

  const tools = container.querySelector('[data-list-tools]');
  if (tools) tools.hidden = false;
  const search = container.querySelector('[data-search]');
  if (search) {
    // Every word typed, or phrase in quotes, must be in the row's search keys,
    // accents aside.
    const haystack = (item) => {
      item.folded ??= searchKeys.map((key) => folded(String(item.values()[key] ?? ''))).join('\n');
      return item.folded;
    };
    const run = () => {
      const words = [...folded(search.value).matchAll(/"([^"]*)"|(\S+)/g)]
        .map((match) => match[1] ?? match[2]).filter(Boolean);
      // A new search shows its first page.
      if (paged) shownRows = pageSize;
      indexed().page = shownRows;
      list.search(search.value, searchKeys, () => {
        for (const item of list.items) item.found = words.every((word) => haystack(item).includes(word));
      });
    };
    // The search is kept in the address, so that Back and a shared link bring it back.
    search.addEventListener('input', () => {
      const url = new URL(location.href);
      if (search.value) url.searchParams.set('q', search.value);
      else url.searchParams.delete('q');
      history.replaceState(history.state, '', url);
      run();
    });
    const asked = new URL(location.href).searchParams.get('q');
    if (asked) {
      search.value = asked;
      run();
    }
  }

  // The header says how the list is sorted.
  const headers = [...container.querySelectorAll('th[data-sort-key]')];
  for (const header of headers) {
    const button = element('button', { type: 'button', class: 'sort-button' }, header.textContent.trim());
    header.replaceChildren(button);
    button.addEventListener('click', () => {
      const order = header.getAttribute('aria-sort') === 'ascending' ? 'desc' : 'asc';
      for (const other of headers) other.removeAttribute('aria-sort');
      header.setAttribute('aria-sort', order === 'asc' ? 'ascending' : 'descending');
      indexed().sort(header.dataset.sortKey, { order, insensitive: true });
    });
  }
  return true;
}

// The line under a long list that says how many of its rows show, with buttons to
// show more: `showRows(n)` shows the first n; update(matching, shown) redraws it.
// Focus goes to the first row that a button brought, as the button may go.
function listPager(table, showRows) {
  const text = element('span');
  const more = element('button', { type: 'button', class: 'button button-secondary button-small' });
  const all = element('button', { type: 'button', class: 'button button-secondary button-small' });
  const pager = element('div', { class: 'list-pager', hidden: true }, text, more, all);
  table.after(pager);
  let matching = 0;
  let shown = 0;
  const showFrom = (count) => {
    const first = shown;
    showRows(count);
    table.querySelector(`tbody > tr:nth-child(${first + 1})`)?.querySelector('a, button')?.focus();
  };
  more.addEventListener('click', () => showFrom(shown + pageSize));
  all.addEventListener('click', () => showFrom(matching));
  return {
    update(matchingRows, shownRows) {
      matching = matchingRows;
      shown = Math.min(matchingRows, shownRows);
      pager.hidden = shown >= matching;
      if (pager.hidden) return;
      text.textContent = `The first ${shown} of ${matching} are shown.`;
      more.textContent = `Show ${Math.min(pageSize, matching - shown)} more`;
      all.textContent = `Show all ${matching}`;
    },
  };
}

// enableSearchSort where the page's [data-count] says how many rows are shown, with
// `noun` as [singular, plural], and [data-no-match] shows when none is.
export function enableSearchableList(container, { keys, searchKeys = keys, noun }) {
  const count = document.querySelector('[data-count]');
  const noMatch = container.querySelector('[data-no-match]');
  const [one, many] = noun;
  return enableSearchSort(container, {
    keys,
    searchKeys,
    onUpdate: (list) => {
      const shown = list.matchingItems.length;
      const total = list.items.length;
      if (count) {
        count.textContent = shown === total
          ? `${total} ${total === 1 ? one : many}`
          : `${shown} of ${total} ${many} shown`;
      }
      if (noMatch) noMatch.hidden = shown !== 0;
    },
  });
}

// What a page of named records with their teachers starts with: the current section
// marked, the delete buttons working, and each [data-searchable-list] searchable by
// name and teachers, sortable also by the number of teachers; `noun` as for
// enableSearchableList.
export function enableTaughtRecordsPage(noun) {
  markCurrentNavigation();
  enableDeleteButtons();
  for (const container of document.querySelectorAll('[data-searchable-list]')) {
    enableSearchableList(container, {
      keys: ['name', 'teacher-count', 'teachers'],
      searchKeys: ['name', 'teachers'],
      noun,
    });
  }
}
