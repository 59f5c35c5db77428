// The login page in a real browser: a wrong password is said in the page, a right
// one leads on to the teachers.
import assert from 'node:assert/strict';
import { admin, expectAccessible, test, useServerAndBrowser } from './harness.mjs';

useServerAndBrowser();

test('a wrong password is shown next to the form and the user name is kept', async (page) => {
  await page.goto('/login');
  await expectAccessible(page);
  await page.getByLabel('User name').fill(admin.username);
  await page.getByLabel('Password').fill('not the password');
  await page.getByRole('button', { name: 'Log in' }).click();
  await page.getByRole('alert').filter({ hasText: 'Authentication failed!' }).waitFor();
  assert.equal(new URL(page.url()).pathname, '/login');
  assert.equal(await page.getByLabel('User name').inputValue(), admin.username);
  assert.equal(await page.getByLabel('Password').inputValue(), '');
  await expectAccessible(page);
});

test('the right password leads to the teacher list', async (page) => {
  await page.goto('/login');
  await page.getByLabel('User name').fill(admin.username);
  await page.getByLabel('Password').fill(admin.password);
  await page.getByRole('button', { name: 'Log in' }).click();
  await page.getByRole('heading', { name: 'Teachers', level: 1 }).waitFor();
  assert.equal(new URL(page.url()).pathname, '/teachers');
});

test('without scripts the form posts as usual', async (page) => {
  await page.goto('/login');
  await page.getByLabel('User name').fill(admin.username);
  await page.getByLabel('Password').fill('not the password');
  await page.getByRole('button', { name: 'Log in' }).click();
  await page.getByText('Authentication failed!').waitFor();

  await page.goto('/login');
  await page.getByLabel('User name').fill(admin.username);
  await page.getByLabel('Password').fill(admin.password);
  await page.getByRole('button', { name: 'Log in' }).click();
  await page.waitForURL('**/teachers');
}, { javaScriptEnabled: false });
