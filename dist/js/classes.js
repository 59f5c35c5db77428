// The class pages: search and sort on the list, the coordinator and minuter pickers
// on the form, and deletion.
import { enablePicker } from './pickers.js';
import { enableTaughtRecordsPage } from './zeltra.js';

enableTaughtRecordsPage(['class', 'classes']);

// A teacher picker: the <select> of all teachers becomes a searchable one, sorted by
// surname, with "none" kept first.
function enableTeacherPicker(select) {
  const [none, ...teachers] = select.options;
  const collator = new Intl.Collator(undefined, { sensitivity: 'base' });
  teachers.sort((a, b) => collator.compare(a.textContent, b.textContent));
  select.append(...teachers);
  if (none) select.prepend(none);
  enablePicker(select, {
    // Keeps the order above instead of tom-select's own.
    sortField: [{ field: '$order' }, { field: '$score' }],
    closeAfterSelect: true,
    // Filters at once: a filter still pending when a teacher is picked would open
    // the list again. 300 options filter quickly.
    refreshThrottle: 0,
  });
}

for (const select of document.querySelectorAll('select[data-teacher-picker]')) {
  enableTeacherPicker(select);
}
