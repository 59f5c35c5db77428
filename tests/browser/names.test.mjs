// Names as the forms take them and the pages show them: a name of spaces only is
// refused by the browser before anything is posted, and a teacher is named surname
// first, as the lists do, on the teacher's page, its change form and the dialogs.
import assert from 'node:assert/strict';
import { logIn, sql, test, useServerAndBrowser } from './harness.mjs';

useServerAndBrowser();

const stored = () => sql('SELECT (SELECT COUNT(*) FROM teachers), (SELECT COUNT(*) FROM classes), ' +
  '(SELECT COUNT(*) FROM subjects);')[0].join(' ');

test('a name of spaces only is refused before the form is posted', async (page) => {
  await logIn(page);
  const forms = [
    { path: '/teachers/add', submit: 'Add teacher', blank: 'Name', fields: { Name: '   ', Surname: 'Rossi' } },
    { path: '/teachers/add', submit: 'Add teacher', blank: 'Surname', fields: { Name: 'Mario', Surname: '\u00a0\t ' } },
    { path: '/classes/add', submit: 'Add class', blank: 'Name', fields: { Name: '  ' } },
    { path: '/subjects/add', submit: 'Add subject', blank: 'Name', fields: { Name: '\u3000' } },
  ];
  const before = stored();
  for (const form of forms) {
    await page.goto(form.path);
    for (const [label, value] of Object.entries(form.fields)) {
      await page.getByLabel(label, { exact: true }).fill(value);
    }
    await page.getByRole('button', { name: form.submit }).click();
    const field = page.getByLabel(form.blank, { exact: true });
    assert.equal(await field.evaluate((input) => input.validity.patternMismatch), true, `${form.path} ${form.blank}`);
    assert.equal(await field.evaluate((input) => input.title), `The ${form.blank.toLowerCase()} may not be spaces only`);
    assert.equal(await field.evaluate((input) => document.activeElement === input), true, 'the browser points at it');
    assert.equal(new URL(page.url()).pathname, form.path);
  }
  assert.equal(stored(), before, 'nothing was posted');

  // Spaces around a name are no reason to refuse it.
  await page.getByLabel('Name', { exact: true }).fill(' Latin ');
  await page.getByRole('button', { name: 'Add subject' }).click();
  await page.waitForURL(/\/subjects\/\d+$/);
});

test('a teacher is named surname first on the list, the page, the change form and the dialog', async (page) => {
  await logIn(page);
  await page.goto('/teachers/add');
  await page.getByLabel('Name', { exact: true }).fill('Maria Rosa');
  await page.getByLabel('Surname').fill('Esposito');
  await page.getByRole('button', { name: 'Add teacher' }).click();
  await page.waitForURL(/\/teachers\/\d+$/);

  const name = 'Esposito Maria Rosa';
  const breadcrumb = page.getByRole('navigation', { name: 'Breadcrumb' });
  assert.equal(await page.title(), `${name} – zeltra`);
  await page.getByRole('heading', { level: 1, name, exact: true }).waitFor();
  await breadcrumb.getByText(name, { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Delete' }).click();
  await page.getByRole('dialog').getByText(`Delete ${name}?`).waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'Cancel' }).click();

  await page.getByRole('link', { name: 'Change' }).click();
  assert.equal(await page.title(), `Change ${name} – zeltra`);
  await page.getByRole('heading', { level: 1, name: `Change ${name}`, exact: true }).waitFor();
  await breadcrumb.getByRole('link', { name, exact: true }).waitFor();

  // The list's columns read the same way: surname, then name.
  await page.goto('/teachers');
  const row = page.getByRole('row').filter({ hasText: 'Esposito' });
  assert.deepEqual((await row.getByRole('cell').allTextContents()).slice(0, 2), ['Esposito', 'Maria Rosa']);
});
