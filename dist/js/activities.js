// The activity pages: search and sort on the list with the count and the total of
// hours of the activities shown, searchable pickers on the form, and deletion.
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

// Each <select data-picker> becomes a searchable single choice; the <select> stays
// and is what the form posts.
async function enablePickers(form) {
  const selects = [...form.querySelectorAll('select[data-picker]')];
  if (selects.length === 0) return;
  const { default: TomSelect } = await import('/vendor/tom-select/tom-select.complete.js');
  for (const select of selects) {
    new TomSelect(select, {
      maxOptions: null,
      allowEmptyOption: false,
      placeholder: select.dataset.placeholder,
    });
    select.setAttribute('aria-hidden', 'true');
  }
}

for (const container of document.querySelectorAll('[data-activity-list]')) enableList(container);
for (const form of document.querySelectorAll('form[data-activity-form]')) enablePickers(form);
