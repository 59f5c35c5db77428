// The teacher pages: search and sort on the list, the class and subject links on a
// teacher's page, the user-name preview and question on the form, and deletion.
import {
  confirmAction, element, enableDeleteButtons, enableSearchableList, guarded, markCurrentNavigation,
  requestJSON, shownName,
} from './zeltra.js';
import { enablePicker } from './pickers.js';

markCurrentNavigation();
enableDeleteButtons();

// ---- The list --------------------------------------------------------------------

function enableList(container) {
  enableSearchableList(container, {
    keys: ['surname', 'name', 'username', 'hours', 'classes', 'subjects'],
    searchKeys: ['surname', 'name', 'username', 'classes', 'subjects'],
    noun: ['teacher', 'teachers'],
  });
}

// ---- A teacher's page: linked classes and subjects ---------------------------------

// A linked class or subject as the page shows it: its name as a link, and a button
// that removes the link.
function linkedItem(section, record) {
  const kind = section.dataset.links;
  const teacherID = section.dataset.teacherId;
  const singular = kind === 'classes' ? 'class' : 'subject';
  const id = String(record.ID);
  const name = shownName(record.Name);
  const remove = element('button', {
    type: 'button',
    class: 'button button-small button-secondary',
    'data-unlink-url': `/teachers/${teacherID}/${kind}/${id}/delete`,
    'data-unlink-name': `${singular} ${name}`,
    'aria-label': `Remove ${singular} ${name}`,
  }, 'Remove');
  const item = element('li', { class: 'linked-item', 'data-id': id },
    element('a', { href: `/${kind}/${id}` }, name), remove);
  enableUnlink(remove, section);
  return item;
}

function updateLinkCount(section) {
  const list = section.querySelector('[data-linked-list]');
  const items = list.querySelectorAll('li[data-id]').length;
  const count = section.querySelector('[data-linked-count]');
  if (count) count.textContent = String(items);
  const empty = section.querySelector('[data-linked-empty]');
  if (empty) empty.hidden = items !== 0;
}

function enableUnlink(button, section) {
  button.hidden = false;
  button.addEventListener('click', async () => {
    // A link that an activity gives stays in the activity: removing it makes the two
    // lists disagree until the activity's next save links it again.
    const impliedBy = button.dataset.impliedBy;
    if (impliedBy) {
      const question = `The activity ${impliedBy} gives this teacher the ${button.dataset.unlinkName}. ` +
        'Remove the link all the same? The activity stays, and its next save links it again.';
      if (!(await confirmAction(question, 'Remove'))) return;
    }
    button.disabled = true;
    const done = await guarded(async () => {
      await requestJSON(button.dataset.unlinkUrl, { method: 'DELETE' });
      return true;
    }, section.querySelector('[data-links-error]'));
    if (!done) {
      button.disabled = false;
      return;
    }
    const item = button.closest('li');
    const picker = section.querySelector('select')?.tomselect;
    picker?.updateOption(item.dataset.id, { ...picker.options[item.dataset.id], disabled: false });
    item.remove();
    updateLinkCount(section);
    const status = section.querySelector('[data-links-status]');
    if (status) status.textContent = `Removed the ${button.dataset.unlinkName}.`;
    section.querySelector('h2')?.focus();
  });
}

async function enableLinks(section) {
  const kind = section.dataset.links;
  const form = section.querySelector('form');
  const select = form.querySelector('select');
  const errors = section.querySelector('[data-links-error]');
  const list = section.querySelector('[data-linked-list]');

  for (const button of section.querySelectorAll('button[data-unlink-url]')) enableUnlink(button, section);

  // Already linked ones stay in the picker, but cannot be picked again.
  const linked = new Set([...list.querySelectorAll('li[data-id]')].map((li) => li.dataset.id));
  for (const option of select.options) option.disabled = linked.has(option.value);

  const picker = await enablePicker(select, {
    plugins: ['remove_button'],
    hideSelected: true,
    closeAfterSelect: false,
    // The typed text found what was picked: the next search starts afresh.
    onItemAdd() {
      this.setTextboxValue('');
      this.refreshOptions(false);
    },
  });
  form.hidden = false;

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const ids = picker.getValue();
    if (ids.length === 0) {
      errors.textContent = '';
      picker.focus();
      return;
    }
    const button = form.querySelector('button[type="submit"]');
    button.disabled = true;
    const answer = await guarded(() => requestJSON(form.action, { method: 'POST', json: { ids } }), errors);
    button.disabled = false;
    if (!answer) return;
    for (const record of answer.elements ?? []) {
      list.append(linkedItem(section, record));
      picker.updateOption(String(record.ID), { ...picker.options[String(record.ID)], disabled: true });
    }
    picker.clear(true);
    updateLinkCount(section);
    const status = section.querySelector('[data-links-status]');
    const added = (answer.elements ?? []).length;
    if (status) {
      status.textContent = added === 0 ? 'Nothing new to link: all of them were linked already.'
        : `Linked ${added} ${added === 1 ? kind.replace(/e?s$/, '') : kind}.`;
    }
  });
}

// ---- The form: the user name the name and surname give ----------------------------

// The user name the server will generate: name and surname without apostrophes,
// hyphens and spaces, in lower case character by character, joined by a dot.
export function generateUsername(name, surname) {
  const sanitize = (text) => [...text.replace(/['\- ]/g, '')]
    .map((c) => (c === '\u0130' ? 'i' : c.toLowerCase()))
    .join('');
  return `${sanitize(name)}.${sanitize(surname)}`;
}

function enableForm(form) {
  const name = form.elements.Name;
  const surname = form.elements.Surname;
  const preview = form.querySelector('[data-username-preview]');
  const warning = form.querySelector('[data-username-warning]');
  const asks = form.hasAttribute('data-check-username');
  let checked = { username: null, exists: false };

  // A user name with a slash cannot travel as one path segment; the server is asked
  // nothing about it.
  const ask = async (username) => {
    if (username.includes('/')) return false;
    if (checked.username === username) return checked.exists;
    const answer = await requestJSON(`/teachers/check_username/${encodeURIComponent(username)}`);
    checked = { username, exists: Boolean(answer?.exists) };
    return checked.exists;
  };

  let timer;
  const refresh = () => {
    const username = generateUsername(name.value, surname.value);
    preview.textContent = username;
    preview.closest('[hidden]')?.removeAttribute('hidden');
    if (!asks) return;
    clearTimeout(timer);
    timer = setTimeout(async () => {
      let exists = false;
      try {
        exists = await ask(username);
      } catch {
        return;
      }
      if (username !== generateUsername(name.value, surname.value)) return;
      warning.hidden = !exists;
      warning.textContent = exists
        ? `A teacher with the user name ${username} exists already. Both would share it.`
        : '';
    }, 250);
  };
  name.addEventListener('input', refresh);
  surname.addEventListener('input', refresh);
  refresh();

  if (!asks) return;
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const username = generateUsername(name.value, surname.value);
    let exists = false;
    try {
      exists = await ask(username);
    } catch {
      // The question is advice: when it cannot be answered, the teacher is added.
    }
    if (exists && !(await confirmAction(
      `A teacher with the user name ${username} exists already. Add this teacher all the same?`,
      'Add all the same'))) {
      return;
    }
    // Validation passed before the submit event; submit() sends the form without
    // firing it again.
    form.submit();
  });
}

for (const container of document.querySelectorAll('[data-teacher-list]')) enableList(container);
for (const section of document.querySelectorAll('[data-links]')) enableLinks(section);
for (const form of document.querySelectorAll('form[data-teacher-form]')) enableForm(form);
