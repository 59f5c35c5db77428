// The subject pages: search and sort on the list, and deletion.
import { element, enableTaughtRecordsPage } from './zeltra.js';

enableTaughtRecordsPage(['subject', 'subjects']);

// A subject's change answers with this list at the change's address, in the order
// the subjects were stored and without their teachers: the page says so instead of
// showing every subject as untaught.
const changed = /^\/subjects\/[^/]+\/update$/.test(location.pathname);
const list = document.querySelector('[data-searchable-list]');
if (changed && list) {
  list.classList.add('without-teachers');
  list.before(element('p', { class: 'notice', role: 'status' },
    'Saved. This list comes in the order the subjects were added, without their teachers: ',
    element('a', { href: '/subjects' }, 'show the whole list'), '.'));
}
