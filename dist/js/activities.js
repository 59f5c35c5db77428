// The activity pages: search and sort on the list with the count and the total of
// hours of the activities shown, searchable pickers on the form, and deletion.
import { enablePicker } from './pickers.js';
import { enableDeleteButtons, enableSearchSort, markCurrentNavigation } from './zeltra.js';

markCurrentNavigation();
enableDeleteButtons();

const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

// The server's page has the count and the total; a search changes them.
function enableList(container) {
  const count = document.querySelector('[data-count]');
  const total = container.querySelector('[data-total-hours]');
  const scope = container.querySelector('[data-total-scope]');
  const noMatch = container.querySelector('[data-no-match]');
  enableSearchSort(container, {
    keys: ['class', 'subject', 'teacher', 'hours'],
    onUpdate: (list) => {
      const shown = list.matchingItems;
      const all = list.items.length;
      const hours = shown.reduce((sum, item) => sum + (Number(item.values().hours) || 0), 0);
      if (count) {
        count.textContent = shown.length === all
          ? plural(all, 'activity', 'activities')
          : `${shown.length} of ${plural(all, 'activity', 'activities')} shown`;
      }
      total.textContent = String(hours);
      scope.textContent = shown.length === all ? '' : '(of the activities shown)';
      if (noMatch) noMatch.hidden = shown.length !== 0;
    },
  });
}

for (const container of document.querySelectorAll('[data-activity-list]')) enableList(container);
// Each <select data-picker> of the form becomes a searchable single choice, whose
// empty option is no choice but the prompt.
for (const select of document.querySelectorAll('form[data-activity-form] select[data-picker]')) {
  enablePicker(select, { allowEmptyOption: false });
}
