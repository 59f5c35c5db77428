// The teacher pages in a real browser, used as the school office uses them: add a
// teacher, see and change the user name, link classes and subjects, delete; with
// hostile names shown as text, and every page checked for accessibility.
import assert from 'node:assert/strict';
import { expectAccessible, logIn, sql, test, useServerAndBrowser } from './harness.mjs';

useServerAndBrowser();

const hostile = '<img src=x onerror=alert(1)>';

// Classes and subjects come straight into the database: their pages are not built.
function insertNamed(table, names) {
  const quote = (text) => `'${text.replaceAll('\\', '\\\\').replaceAll("'", "''")}'`;
  const rows = names.map((name) => `(NOW(), NOW(), ${quote(name)})`).join(', ');
  sql(`INSERT INTO ${table} (created_at, updated_at, name) VALUES ${rows};`);
}

function teacherID(username) {
  return sql(`SELECT id FROM teachers WHERE username = '${username}' AND deleted_at IS NULL;`)
    .map((row) => row[0]);
}

async function addTeacher(page, { name, surname, hours = '18' }) {
  await page.goto('/teachers/add');
  await page.getByLabel('Name', { exact: true }).fill(name);
  await page.getByLabel('Surname').fill(surname);
  await page.getByLabel('Contract hours').fill(hours);
  await page.getByRole('button', { name: 'Add teacher' }).click();
  await page.waitForURL(/\/teachers\/\d+$/);
}

function section(page, heading) {
  return page.getByRole('region', { name: new RegExp(`^${heading}`) });
}

// Picks options in a section's searchable picker by typing part of their names.
// tom-select handles a focus in a timer of its own, which on a busy machine can run
// late and take the focus back to the picker used before: the typing is then tried
// again once that timer has run.
async function pick(page, heading, label, names) {
  const input = section(page, heading).getByRole('combobox', { name: label });
  for (const name of names) {
    for (let attempt = 1; ; ++attempt) {
      try {
        await page.evaluate(() => new Promise((resolve) => { setTimeout(resolve, 0); }));
        await input.focus();
        await input.fill(name);
        await page.getByRole('listbox', { name: label }).getByRole('option', { name, exact: true })
          .click({ timeout: 3000 });
        break;
      } catch (error) {
        if (attempt === 3) throw error;
      }
    }
  }
  await page.keyboard.press('Escape');
}

test('an empty list says how to add or import teachers', async (page) => {
  await logIn(page);
  await page.getByRole('heading', { name: 'No teachers yet' }).waitFor();
  await page.getByText('import below the list of teachers that the timetable tool exports').waitFor();
  await page.getByLabel('CSV file from the timetable tool').waitFor();
  await expectAccessible(page);
});

test('adding a teacher shows the generated user name; changing the surname changes it', async (page) => {
  await logIn(page);
  await page.getByRole('link', { name: 'Add teacher' }).first().click();
  await page.getByLabel('Name', { exact: true }).fill('Maria Rosa');
  await page.getByLabel('Surname').fill("D'Amico-Neri");
  await page.getByText('mariarosa.damiconeri', { exact: true }).waitFor();
  assert.equal(await page.getByLabel('Contract hours').getAttribute('type'), 'number');
  await page.getByLabel('Contract hours').fill('18');
  await expectAccessible(page);
  await page.getByRole('button', { name: 'Add teacher' }).click();

  await page.waitForURL(/\/teachers\/\d+$/);
  await page.getByRole('heading', { name: "D'Amico-Neri Maria Rosa" }).waitFor();
  await page.getByText('mariarosa.damiconeri', { exact: true }).waitFor();
  await page.getByRole('link', { name: 'mariarosa.damiconeri@example.org' }).waitFor();
  await page.getByText('0 / 18 h').waitFor();
  await expectAccessible(page);

  await page.getByRole('link', { name: 'Change' }).click();
  assert.equal(await page.getByLabel('Surname').inputValue(), "D'Amico-Neri");
  await page.getByLabel('Surname').fill('Bianchi');
  await page.getByText('mariarosa.bianchi', { exact: true }).waitFor();
  await expectAccessible(page);
  await page.getByRole('button', { name: 'Save' }).click();
  await page.getByRole('heading', { name: 'Bianchi Maria Rosa' }).waitFor();
  await page.getByText('mariarosa.bianchi', { exact: true }).waitFor();
  await page.getByRole('link', { name: 'mariarosa.bianchi@example.org' }).waitFor();
});

test('the add form warns before adding a second teacher with a taken user name', async (page) => {
  await logIn(page);
  await page.goto('/teachers/add');
  await page.getByLabel('Name', { exact: true }).fill('Maria Rosa');
  await page.getByLabel('Surname').fill('Bianchi');
  await page.getByText('A teacher with the user name mariarosa.bianchi exists already').waitFor();

  await page.getByRole('button', { name: 'Add teacher' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByText('Add this teacher all the same?').waitFor();
  await expectAccessible(page);
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  assert.equal(new URL(page.url()).pathname, '/teachers/add');
  assert.equal(teacherID('mariarosa.bianchi').length, 1);

  await page.getByRole('button', { name: 'Add teacher' }).click();
  await dialog.getByRole('button', { name: 'Add all the same' }).click();
  await page.waitForURL(/\/teachers\/\d+$/);
  assert.equal(teacherID('mariarosa.bianchi').length, 2);
});

test('classes and subjects are linked from the teacher page without a reload, and unlinked', async (page) => {
  insertNamed('classes', ['1A', '2B', '3C']);
  insertNamed('subjects', ['Mathematics', 'History']);
  await logIn(page);
  await addTeacher(page, { name: 'Luca', surname: 'Verdi' });
  await page.evaluate(() => { window.notReloaded = true; });

  await pick(page, 'Classes', 'Link classes', ['1A', '2B']);
  await section(page, 'Classes').getByRole('button', { name: 'Link' }).click();
  const classes = section(page, 'Classes').getByRole('listitem');
  // The message comes last, once the picker is cleared too: typing into the next
  // picker before that could lose the focus to this one.
  await section(page, 'Classes').getByText('Linked 2 classes.').waitFor();
  assert.deepEqual(await classes.allTextContents().then((t) => t.map((s) => s.replace('Remove', '').trim())),
                   ['1A', '2B']);

  await pick(page, 'Subjects', 'Link subjects', ['History']);
  await section(page, 'Subjects').getByRole('button', { name: 'Link' }).click();
  await section(page, 'Subjects').getByText('Linked 1 subject.').waitFor();
  await section(page, 'Subjects').getByRole('link', { name: 'History' }).waitFor();
  await expectAccessible(page);

  await page.getByRole('button', { name: 'Remove class 1A' }).click();
  await section(page, 'Classes').getByRole('link', { name: '1A' }).waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => window.notReloaded), true);

  await page.reload();
  assert.deepEqual(await section(page, 'Classes').getByRole('link').allTextContents(), ['2B']);
  assert.deepEqual(await section(page, 'Subjects').getByRole('link').allTextContents(), ['History']);
  const id = teacherID('luca.verdi')[0];
  assert.deepEqual(sql(`SELECT c.name FROM teacher_classes tc JOIN classes c ON c.id = tc.class_id WHERE tc.teacher_id = ${id};`),
                   [['2B']]);
});

test('a hostile name is shown as text on every page and in what the scripts build', async (page) => {
  insertNamed('classes', [hostile]);
  await logIn(page);
  await addTeacher(page, { name: hostile, surname: '"Quote\' & <b>bold</b>' });
  const showPath = new URL(page.url()).pathname;
  const main = page.getByRole('main');
  await page.getByRole('heading', { name: `"Quote' & <b>bold</b> ${hostile}` }).waitFor();

  await pick(page, 'Classes', 'Link classes', [hostile]);
  await section(page, 'Classes').getByRole('button', { name: 'Link' }).click();
  await section(page, 'Classes').getByRole('link', { name: hostile }).waitFor();

  await page.goto('/teachers');
  await main.getByRole('link', { name: '"Quote\' & <b>bold</b>' }).waitFor();
  await main.getByText(hostile).first().waitFor();
  await expectAccessible(page);
  await page.getByLabel('Search teachers').fill('<img');
  await page.getByText('1 of').waitFor();

  await main.getByRole('link', { name: '"Quote\' & <b>bold</b>' }).click();
  await page.getByRole('button', { name: 'Delete' }).click();
  await page.getByRole('dialog').getByText(`Delete "Quote' & <b>bold</b> ${hostile}?`).waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'Cancel' }).click();
  await page.getByRole('link', { name: 'Change' }).click();
  assert.equal(await page.getByLabel('Name', { exact: true }).inputValue(), hostile);

  for (const path of ['/teachers', showPath, `${showPath}/update`]) {
    await page.goto(path);
    assert.equal(await page.locator('main img, main b').count(), 0, `no element from data on ${path}`);
  }
});

test('deleting asks in a dialog, lands on the list and can be undone there or from the trash', async (page) => {
  await logIn(page);
  await addTeacher(page, { name: 'Giulia', surname: 'Neri' });
  await page.getByRole('status').getByText('Teacher Giulia Neri added').waitFor();
  await page.getByRole('button', { name: 'Delete' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByText('Delete Neri Giulia?').waitFor();
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'hidden' });
  assert.equal(teacherID('giulia.neri').length, 1);

  await page.getByRole('button', { name: 'Delete' }).click();
  await dialog.getByRole('button', { name: 'Delete' }).click();
  await page.waitForURL('**/teachers');
  assert.equal(await page.getByRole('link', { name: 'Neri' }).count(), 0);
  assert.equal(teacherID('giulia.neri').length, 0);
  const status = page.getByRole('status');
  await status.getByText('Teacher Giulia Neri deleted').waitFor();
  await expectAccessible(page);

  // Undo brings the teacher back, and says so; the message is shown once.
  await status.getByRole('button', { name: 'Undo' }).click();
  await page.getByRole('status').getByText('Teacher Giulia Neri restored').waitFor();
  assert.match(new URL(page.url()).pathname, /^\/teachers\/\d+$/);
  assert.equal(teacherID('giulia.neri').length, 1);
  await page.reload();
  assert.equal(await page.getByText('Teacher Giulia Neri restored').count(), 0);

  // Deleted again, the trash lists the teacher and restores them.
  await page.getByRole('button', { name: 'Delete' }).click();
  await dialog.getByRole('button', { name: 'Delete' }).click();
  await page.waitForURL('**/teachers');
  await page.getByRole('navigation').getByRole('link', { name: 'Trash' }).click();
  await page.getByRole('heading', { name: 'Trash' }).waitFor();
  await expectAccessible(page);
  await page.getByRole('button', { name: 'Restore Neri Giulia' }).click();
  await page.getByRole('status').getByText('Teacher Giulia Neri restored').waitFor();
  assert.equal(teacherID('giulia.neri').length, 1);
  await page.goto('/trash');
  await page.getByRole('heading', { name: 'The trash is empty' }).waitFor();
});

test('a request that fails shows its error in the page', async (page) => {
  await logIn(page);
  await addTeacher(page, { name: 'Paolo', surname: 'Gialli' });
  // Someone else deletes the teacher meanwhile.
  sql(`UPDATE teachers SET deleted_at = NOW() WHERE username = 'paolo.gialli';`);
  await page.getByRole('button', { name: 'Delete' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
  await page.getByRole('alert').getByText('record not found', { exact: true }).waitFor();
  assert.match(new URL(page.url()).pathname, /^\/teachers\/\d+$/);
});

test('a list of 300 teachers filters as one types and sorts by column', async (page) => {
  sql('DELETE FROM teachers;');
  const rows = [];
  for (let i = 0; i < 300; i++) {
    const surname = `Surname${String(i).padStart(3, '0')}`;
    const name = i % 2 ? 'Anna' : 'Marco';
    const username = `${name.toLowerCase()}.${surname.toLowerCase()}`;
    rows.push(`(NOW(), NOW(), '${name}', '${surname}', '${username}', '', '${username}@example.org', '', 18, ${i % 25})`);
  }
  sql(`INSERT INTO teachers (created_at, updated_at, name, surname, username, password, email, telephone_number, hours, curr_hours) VALUES ${rows.join(', ')};`);
  await logIn(page);
  await page.getByText('300 teachers').waitFor();
  const firstSurname = () => page.locator('tbody tr td:first-child').first().textContent();
  assert.equal(await firstSurname(), 'Surname000');

  await page.getByLabel('Search teachers').fill('surname12');
  await page.getByText('10 of 300 teachers shown').waitFor();
  await page.getByLabel('Search teachers').fill('');
  await page.getByText('300 teachers').waitFor();

  // The server sorts by surname; the header says so, and a click turns the order.
  assert.equal(await page.getByRole('columnheader', { name: 'Surname' }).getAttribute('aria-sort'), 'ascending');
  await page.getByRole('button', { name: 'Surname' }).click();
  assert.equal(await firstSurname(), 'Surname299');
  assert.equal(await page.getByRole('columnheader', { name: 'Surname' }).getAttribute('aria-sort'), 'descending');

  await page.getByRole('button', { name: 'Hours' }).click();
  assert.equal(await page.locator('tbody tr .workload-text').first().textContent(), '0 / 18 h');
  await page.getByRole('button', { name: 'Hours' }).click();
  assert.equal(await page.locator('tbody tr .workload-text').first().textContent(), '24 / 18 h');
  await page.locator('tbody tr').first().getByText('over').waitFor();
});

test('the delete and the remove of a link say what the teacher\'s activities keep', async (page) => {
  await logIn(page);
  await addTeacher(page, { name: 'Piero', surname: 'Blu' });
  const id = teacherID('piero.blu')[0];
  insertNamed('classes', ['4D']);
  insertNamed('subjects', ['Chemistry']);
  const [classID] = sql("SELECT id FROM classes WHERE name = '4D';")[0];
  const [subjectID] = sql("SELECT id FROM subjects WHERE name = 'Chemistry';")[0];
  sql(`INSERT INTO activities (created_at, updated_at, name, class_id, teacher_id, subject_id, hours)
       VALUES (NOW(), NOW(), '4D Chemistry 3h', ${classID}, ${id}, ${subjectID}, 3);
       INSERT INTO teacher_classes (teacher_id, class_id) VALUES (${id}, ${classID});
       INSERT INTO teacher_subjects (teacher_id, subject_id) VALUES (${id}, ${subjectID});
       UPDATE teachers SET curr_hours = 3 WHERE id = ${id};`);
  await page.reload();
  const dialog = page.getByRole('dialog');

  await page.getByRole('button', { name: 'Delete' }).click();
  await dialog.getByText('Delete Blu Piero? Their 1 activity (3 h) stays, without a teacher. It can be restored from the Trash.').waitFor();
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'hidden' });

  const classes = section(page, 'Classes');
  await classes.getByRole('button', { name: 'Remove class 4D' }).click();
  await dialog.getByText('The activity 4D Chemistry 3h gives this teacher the class 4D.').waitFor();
  await expectAccessible(page);
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'hidden' });
  assert.equal(await classes.getByRole('link', { name: '4D' }).count(), 1);

  await classes.getByRole('button', { name: 'Remove class 4D' }).click();
  await dialog.getByRole('button', { name: 'Remove' }).click();
  await classes.getByText('Removed the class 4D.').waitFor();
  assert.equal(await classes.getByRole('link', { name: '4D' }).count(), 0);
  assert.deepEqual(sql(`SELECT class_id FROM teacher_classes WHERE teacher_id = ${id};`), []);
});

test('the search ignores case and accents, and the address keeps it for Back and a shared link', async (page) => {
  sql('DELETE FROM teachers;');
  sql(`INSERT INTO teachers (created_at, updated_at, name, surname, username, password, email, telephone_number, hours, curr_hours) VALUES
       (NOW(), NOW(), 'Nicolò', 'Żółć', 'nicolo.zolc', '', '', '', 18, 0),
       (NOW(), NOW(), 'Anna', 'Rossi', 'anna.rossi', '', '', '', 18, 0),
       (NOW(), NOW(), 'Søren', 'Weiß', 'soren.weiss', '', '', '', 18, 0);`);
  await logIn(page);
  const search = page.getByLabel('Search teachers');
  const cases = [['zolc', 'Żółć'], ['NICOLO', 'Żółć'], ['soren weiss', 'Weiß'], ['ross', 'Rossi']];
  for (const [typed, surname] of cases) {
    await search.fill(typed);
    await page.getByText('1 of 3 teachers shown').waitFor();
    await page.getByRole('link', { name: surname }).waitFor();
  }
  await search.fill('zolc');
  await page.waitForURL((url) => url.searchParams.get('q') === 'zolc');

  // Back from a teacher's page, and the same address opened afresh, search again.
  await page.getByRole('link', { name: 'Żółć' }).click();
  await page.waitForURL(/\/teachers\/\d+$/);
  await page.goBack();
  await page.getByText('1 of 3 teachers shown').waitFor();
  assert.equal(await search.inputValue(), 'zolc');
  await page.goto('/teachers?q=rossi');
  await page.getByText('1 of 3 teachers shown').waitFor();
  assert.equal(await search.inputValue(), 'rossi');
});
