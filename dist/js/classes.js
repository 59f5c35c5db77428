// The class pages: search and sort on the list, the coordinator and minuter pickers
// on the form, and deletion.
import { enableTaughtRecordsPage } from './zeltra.js';

enableTaughtRecordsPage(['class', 'classes']);

// A teacher picker: the <select> of all teachers becomes a searchable one, sorted by
// surname, with "none" kept first. Without the script the plain <select> works.
async function enableTeacherPicker(select) {
  const [none, ...teachers] = select.options;
  const collator = new Intl.Collator(undefined, { sensitivity: 'base' });
  teachers.sort((a, b) => collator.compare(a.textContent, b.textContent));
  select.append(...teachers);
  if (none) select.prepend(none);

  const { default: TomSelect } = await import('/vendor/tom-select/tom-select.complete.js');
  new TomSelect(select, {
    maxOptions: null,
    // Keeps the order above instead of tom-select's own.
    sortField: [{ field: '$order' }, { field: '$score' }],
    closeAfterSelect: true,
    // Filters at once: a filter still pending when a teacher is picked would open
    // the list again. 300 options filter quickly.
    refreshThrottle: 0,
  });
  // The picker stands in for the <select>, which stays only to hold the choice.
  select.setAttribute('aria-hidden', 'true');
}

for (const select of document.querySelectorAll('select[data-teacher-picker]')) {
  enableTeacherPicker(select);
}
