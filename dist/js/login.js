// The login form posts by script, so that a wrong password is said next to the form
// with the typed user name kept, rather than on a page of plain text. Without
// scripts the form posts as usual.
import { serverFailure, showError } from './zeltra.js';

const form = document.querySelector('form[data-login]');
const region = document.getElementById('login-error');

form?.addEventListener('submit', async (event) => {
  event.preventDefault();
  const button = form.querySelector('button[type="submit"]');
  button.disabled = true;
  showError('', region);
  try {
    const answer = await fetch(form.action, {
      method: 'POST',
      body: new URLSearchParams(new FormData(form)),
      credentials: 'same-origin',
    });
    // A login that succeeded was redirected to the first page.
    if (answer.redirected) {
      location.assign(answer.url);
      return;
    }
    showError((await serverFailure(answer)).message, region);
    const password = form.elements.password;
    password.value = '';
    password.setAttribute('aria-invalid', 'true');
    password.focus();
  } catch {
    showError('The server cannot be reached. Check the connection and try again.', region);
  } finally {
    button.disabled = false;
  }
});
