// The subject pages: search and sort on the list, and deletion.
import { enableDeleteButtons, enableSearchableList, markCurrentNavigation } from './zeltra.js';

markCurrentNavigation();
enableDeleteButtons();

for (const container of document.querySelectorAll('[data-searchable-list]')) {
  enableSearchableList(container, {
    keys: ['name', 'teacher-count', 'teachers'],
    searchKeys: ['name', 'teachers'],
    noun: ['subject', 'subjects'],
  });
}
