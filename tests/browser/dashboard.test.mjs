// The dashboard and the school pages in a real browser: the counts lead to their
// lists, the reload button recomputes hours and clears issues, and the school's
// details are entered and changed; every page checked for accessibility.
import assert from 'node:assert/strict';
import { expectAccessible, logIn, sql, test, useServerAndBrowser } from './harness.mjs';

useServerAndBrowser();

test('the dashboard shows the counts and the issues, and the reload clears them', async (page) => {
  sql(`INSERT INTO teachers (created_at, updated_at, name, surname, username, hours, curr_hours)
       VALUES (NOW(), NOW(), 'Anna', 'Bianchi', 'anna.bianchi', 18, 9);
       INSERT INTO classes (created_at, updated_at, name) VALUES (NOW(), NOW(), '1A'), (NOW(), NOW(), '2B');
       INSERT INTO subjects (created_at, updated_at, name) VALUES (NOW(), NOW(), 'Math');`);
  const teacher = sql("SELECT id FROM teachers WHERE username = 'anna.bianchi';")[0][0];
  sql(`INSERT INTO activities (created_at, updated_at, name, class_id, teacher_id, subject_id, hours)
       SELECT NOW(), NOW(), '1A Math 4h', c.id, ${teacher}, s.id, 4 FROM classes c, subjects s WHERE c.name = '1A';
       INSERT INTO issues (created_at, updated_at, description, type, reported, teacher_id)
       VALUES (NOW(), NOW(), 'More hours than the contract', 3, 0, ${teacher}),
              (NOW(), NOW(), '<b>No class</b> for a subject', 7, 1, 0);`);
  await logIn(page);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Dashboard' }).click();
  await page.getByRole('heading', { name: 'Dashboard' }).waitFor();
  const counts = page.getByRole('list', { name: 'Stored records' });
  await counts.getByRole('link', { name: '1 teacher' }).waitFor();
  await counts.getByRole('link', { name: '2 classes' }).waitFor();
  await counts.getByRole('link', { name: '1 subject' }).waitFor();
  await counts.getByRole('link', { name: '1 activity' }).waitFor();
  const issues = page.getByRole('region', { name: /^Issues/ });
  await issues.getByRole('row', { name: /Bianchi Anna More hours than the contract/ }).waitFor();
  await issues.getByText('<b>No class</b> for a subject').waitFor();
  assert.equal(await page.locator('main b').count(), 0);
  await expectAccessible(page);

  await counts.getByRole('link', { name: '1 activity' }).click();
  await page.waitForURL('**/activities');
  await page.goBack();
  await issues.getByRole('link', { name: 'Bianchi Anna' }).click();
  await page.waitForURL(`**/teachers/${teacher}`);
  await page.getByText('9 / 18 h').waitFor();

  await page.goto('/');
  await page.getByRole('button', { name: 'Recompute hours and clear issues' }).click();
  await page.waitForURL((url) => url.pathname === '/' && url.search === '');
  // The issue without a teacher stays.
  await issues.getByText('<b>No class</b> for a subject').waitFor();
  assert.equal(await issues.getByText('More hours than the contract').count(), 0);
  assert.deepEqual(sql(`SELECT curr_hours FROM teachers WHERE id = ${teacher};`), [['4']]);
});

test('the school\'s details are entered, then changed', async (page) => {
  await logIn(page);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'School' }).click();
  await page.getByText('The school\'s details have not been entered yet.').waitFor();
  await expectAccessible(page);

  await page.getByRole('link', { name: 'Enter the details' }).click();
  await page.getByLabel('Name').fill('Liceo <Galilei>');
  await page.getByLabel('Address').fill('Via Roma 1, Pisa');
  await page.getByLabel('Domain').fill('galilei.example.org');
  await expectAccessible(page);
  await page.getByRole('button', { name: 'Save' }).click();
  await page.waitForURL('**/school/1');
  await page.getByRole('heading', { name: 'Liceo <Galilei>' }).waitFor();
  await page.getByText('Via Roma 1, Pisa').waitFor();
  await page.getByText('galilei.example.org').waitFor();
  await expectAccessible(page);

  await page.getByRole('link', { name: 'Change' }).click();
  assert.equal(await page.getByLabel('Name').inputValue(), 'Liceo <Galilei>');
  await page.getByLabel('Address').fill('Piazza dei Miracoli 2, Pisa');
  await page.getByRole('button', { name: 'Save' }).click();
  await page.waitForURL('**/school/1');
  await page.getByText('Piazza dei Miracoli 2, Pisa').waitFor();
  assert.deepEqual(sql('SELECT id, name, address, domain FROM schools;'),
                   [['1', 'Liceo <Galilei>', 'Piazza dei Miracoli 2, Pisa', 'galilei.example.org']]);
});
