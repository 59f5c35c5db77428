// The import forms: the upload is sent by script so that the failing row's message
// shows next to the form; on success the page follows the redirect to the list.
// Without scripts the forms post as they stand.
import { guarded, request } from './zeltra.js';

// Posts `body` to the form's target and goes where the import redirects.
async function importFile(form, body, region) {
  const button = form.querySelector('button[type=submit]');
  if (button) button.disabled = true;
  try {
    await guarded(async () => {
      try {
        const answer = await request(form.action, { method: 'POST', body });
        location.assign(answer.url);
      } catch (error) {
        // A failed import's message says which row failed and what was imported
        // before it: a sentence.
        if (error.status === 500 && error.code) error.message = `${error.message}.`;
        throw error;
      }
    }, region);
  } finally {
    if (button) button.disabled = false;
  }
}

// The list's upload form; its Preview button posts the plain form to the preview.
for (const form of document.querySelectorAll('[data-import-form] form')) {
  const region = form.querySelector('[data-import-error]');
  form.addEventListener('submit', (event) => {
    if (event.submitter?.hasAttribute('data-preview')) return;
    event.preventDefault();
    importFile(form, new FormData(form), region);
  });
}

// The preview page keeps the file it showed; this posts it again as the same upload.
function bytesOf(content) {
  const binary = atob(content.replaceAll('-', '+').replaceAll('_', '/'));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

for (const form of document.querySelectorAll('form[data-import-again]')) {
  const section = form.closest('section');
  const region = section?.querySelector('[data-import-error]');
  form.hidden = false;
  const fallback = section?.querySelector('[data-import-again-fallback]');
  if (fallback) fallback.hidden = true;
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const body = new FormData();
    const file = new File([bytesOf(form.dataset.content)], form.dataset.fileName || 'import.csv',
      { type: 'text/csv' });
    body.append(form.dataset.field, file);
    if ('skipStored' in form.dataset) body.append('skip_stored', '1');
    importFile(form, body, region);
  });
}
