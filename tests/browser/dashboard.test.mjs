// The dashboard and the school pages in a real browser: the counts lead to their
// lists and the figures of the teachers' hours to the workload overview, wide and
// narrow; an empty school is led to the imports; the reload button recomputes hours
// and clears issues; and the school's details are entered and changed; every page
// checked for accessibility.
import assert from 'node:assert/strict';
import { expectAccessible, logIn, sql, test, useServerAndBrowser, waitInViewport } from './harness.mjs';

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

// Over, under, on contract, two without contract hours (as imported), and an
// activity without a teacher.
function seedWorkload() {
  sql(`DELETE FROM activities; DELETE FROM issues; DELETE FROM teachers; DELETE FROM classes;
       DELETE FROM subjects;
       INSERT INTO teachers (created_at, updated_at, name, surname, username, hours, curr_hours)
       VALUES (NOW(), NOW(), 'Carla', 'Neri', 'carla.neri', 6, 8),
              (NOW(), NOW(), 'Anna', 'Bianchi', 'anna.bianchi', 18, 14),
              (NOW(), NOW(), 'Marco', 'Rossi', 'marco.rossi', 10, 10),
              (NOW(), NOW(), 'Giulia', 'Esposito', 'giulia.esposito', 0, 0),
              (NOW(), NOW(), 'Paolo', 'Ferri', 'paolo.ferri', 0, 0);
       INSERT INTO classes (created_at, updated_at, name) VALUES (NOW(), NOW(), '1A');
       INSERT INTO subjects (created_at, updated_at, name) VALUES (NOW(), NOW(), 'Math');
       INSERT INTO activities (created_at, updated_at, name, class_id, teacher_id, subject_id, hours)
       SELECT NOW(), NOW(), '1A Math 3h', c.id, 0, s.id, 3 FROM classes c, subjects s;`);
}

for (const width of [1280, 390]) {
  test(`at ${width} px the dashboard's figures lead to the workload overview`, async (page) => {
    seedWorkload();
    await page.setViewportSize({ width, height: 800 });
    await logIn(page);
    await page.goto('/');
    const figures = page.getByRole('list', { name: 'Teachers\' hours and activities' });
    const links = [
      ['1 teacher over contract', /\/workload#teachers-heading$/, 'Teachers\' hours'],
      ['1 teacher under contract', /\/workload#teachers-heading$/, 'Teachers\' hours'],
      ['2 teachers without contract hours', /\/workload#no-contract-heading$/, /^Teachers without contract hours/],
      ['1 activity without a teacher', /\/workload#unassigned-heading$/, /^Activities without a teacher/],
    ];
    for (const [name] of links) await figures.getByRole('link', { name }).waitFor();
    // Nothing runs off the side of a narrow screen.
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
              'the page is no wider than the window');
    await expectAccessible(page);

    for (const [name, url, heading] of links) {
      await page.goto('/');
      await figures.getByRole('link', { name }).click();
      await page.waitForURL(url);
      await waitInViewport(page.getByRole('heading', { name: heading }));
    }
    await page.getByRole('group', { name: /^Teachers without contract hours/ })
      .getByRole('link', { name: 'Esposito Giulia' }).waitFor();
  });
}

test('an empty school is shown the imports, and the reload stays aside', async (page) => {
  sql(`DELETE FROM activities; DELETE FROM issues; DELETE FROM teachers; DELETE FROM classes;
       DELETE FROM subjects;`);
  await logIn(page);
  for (const list of ['teachers', 'classes', 'subjects']) {
    await page.goto('/');
    const nextStep = page.getByRole('region', { name: 'Import the timetable tool\'s lists' });
    await nextStep.getByRole('link', { name: `Import ${list}` }).click();
    await page.waitForURL(`**/${list}#import-${list}`);
    await waitInViewport(page.getByLabel('CSV file from the timetable tool'));
  }
  await page.goto('/');
  await expectAccessible(page);
  // The reload is a secondary button of a section of its own that says when to use it.
  const reload = page.getByRole('region', { name: 'Recompute hours' });
  const button = reload.getByRole('button', { name: 'Recompute hours and clear issues' });
  assert.match(await button.getAttribute('class'), /button-secondary/);
  await reload.getByText(/when the current hours look wrong/).waitFor();

  sql(`INSERT INTO subjects (created_at, updated_at, name) VALUES (NOW(), NOW(), 'Math');`);
  await page.reload();
  await page.getByRole('heading', { name: 'Dashboard' }).waitFor();
  assert.equal(await page.getByRole('region', { name: 'Import the timetable tool\'s lists' }).count(), 0);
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
