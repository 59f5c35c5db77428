// The class and subject pages in a real browser, used as the school office uses
// them: add classes and a subject, choose a coordinator and a minuter from the
// pickers, see the roles on the teacher page, rename the subject, delete a class;
// long lists searched and sorted; hostile names shown as text; every page checked
// for accessibility.
import assert from 'node:assert/strict';
import { expectAccessible, logIn, sql, test, useServerAndBrowser } from './harness.mjs';

useServerAndBrowser();

const hostile = '<img src=x onerror=alert(1)>';
const quote = (text) => `'${text.replaceAll('\\', '\\\\').replaceAll("'", "''")}'`;

function emptyTables() {
  sql('DELETE FROM teachers; DELETE FROM classes; DELETE FROM subjects; ' +
      'DELETE FROM teacher_classes; DELETE FROM teacher_subjects;');
}

// Teachers straight into the database, as [name, surname] pairs; their ids.
function insertTeachers(people) {
  const rows = people.map(([name, surname]) => {
    const username = `${name}.${surname}`.toLowerCase().replace(/[^a-z.]/g, '');
    return `(NOW(), NOW(), ${quote(name)}, ${quote(surname)}, ${quote(username)}, '', '', '', 18, 0)`;
  });
  sql('INSERT INTO teachers (created_at, updated_at, name, surname, username, password, email, ' +
      `telephone_number, hours, curr_hours) VALUES ${rows.join(', ')};`);
  return sql('SELECT id FROM teachers ORDER BY id;').map((row) => row[0]);
}

function insertNamed(table, names) {
  const rows = names.map((name) => `(NOW(), NOW(), ${quote(name)})`).join(', ');
  sql(`INSERT INTO ${table} (created_at, updated_at, name) VALUES ${rows};`);
}

// The box of a searchable picker, which shows the current choice.
function pickerBox(page, label) {
  return page.getByRole('combobox', { name: label, exact: true }).locator('xpath=..');
}

// Opens a searchable picker as a person does, by clicking its box.
async function openPicker(page, label) {
  await pickerBox(page, label).click();
}

// Chooses a teacher in a searchable picker by typing part of the name.
async function choose(page, label, typed, option) {
  await openPicker(page, label);
  await page.keyboard.type(typed);
  // A teacher's option also shows the user name and hours after " · ".
  await page.getByRole('option', { name: new RegExp(`^${option}( · .*)?$`) }).click();
}

async function addClass(page, name, roles = {}) {
  await page.goto('/classes');
  await page.getByRole('link', { name: 'Add class' }).first().click();
  await page.getByLabel('Name').fill(name);
  if (roles.coordinator) await choose(page, 'Coordinator', roles.coordinator[0], roles.coordinator[1]);
  if (roles.minuter) await choose(page, 'Takes the minutes', roles.minuter[0], roles.minuter[1]);
  await expectAccessible(page);
  await page.getByRole('button', { name: 'Add class' }).click();
  await page.waitForURL(/\/classes\/\d+$/);
}

function roleOf(page, term) {
  return page.locator('dt', { hasText: term }).locator('xpath=following-sibling::dd[1]');
}

test('empty lists point to adding and importing', async (page) => {
  emptyTables();
  await logIn(page);
  for (const [path, heading, button] of [['/classes', 'No classes yet', 'Add class'],
    ['/subjects', 'No subjects yet', 'Add subject']]) {
    await page.goto(path);
    await page.getByRole('heading', { name: heading }).waitFor();
    await page.getByRole('main').getByRole('link', { name: button }).first().waitFor();
    await page.getByLabel('CSV file from the timetable tool').waitFor();
    await expectAccessible(page);
  }
});

test('classes get a coordinator and a minuter from the pickers; the teacher page shows the roles', async (page) => {
  emptyTables();
  const [rossi, bianchi] = insertTeachers([['Mario', 'Rossi'], ['Anna', 'Bianchi'], ['Carla', 'Verdi']]);
  await logIn(page);

  await addClass(page, '1A', { coordinator: ['ross', 'Rossi Mario'], minuter: ['bian', 'Bianchi Anna'] });
  await page.getByRole('heading', { name: 'Class 1A' }).waitFor();
  await roleOf(page, 'Coordinator').getByRole('link', { name: 'Rossi Mario' }).waitFor();
  await roleOf(page, 'Takes the minutes').getByRole('link', { name: 'Bianchi Anna' }).waitFor();
  // Both are now the class's teachers, by surname.
  const teachers = page.getByRole('region', { name: /^Teachers/ });
  assert.deepEqual(await teachers.locator('tbody tr td:first-child a').allTextContents(), ['Bianchi', 'Rossi']);
  await expectAccessible(page);

  await addClass(page, '2B', { minuter: ['ross', 'Rossi Mario'] });
  await roleOf(page, 'Coordinator').getByText('none').waitFor();

  await page.goto('/classes');
  await page.getByText('2 classes').waitFor();
  const row = page.getByRole('row', { name: /^1A/ });
  await row.getByRole('link', { name: /Bianchi Anna/ }).waitFor();
  await expectAccessible(page);

  await page.goto(`/teachers/${rossi}`);
  await page.getByText('Coordinator of 1A').waitFor();
  await page.getByText('Takes the minutes of 2B').waitFor();
  await page.goto(`/teachers/${bianchi}`);
  await page.getByText('Takes the minutes of 1A').waitFor();

  // The change form shows the current choices; choosing "none" clears a role.
  await page.goto('/classes');
  await page.getByRole('link', { name: '1A', exact: true }).click();
  await page.getByRole('link', { name: 'Change' }).click();
  assert.equal(await pickerBox(page, 'Coordinator').textContent(), 'Rossi Mario · mario.rossi · 0/18 h');
  assert.equal(await pickerBox(page, 'Takes the minutes').textContent(), 'Bianchi Anna · anna.bianchi · 0/18 h');
  await expectAccessible(page);
  await choose(page, 'Coordinator', 'none', 'none');
  await page.getByRole('button', { name: 'Save' }).click();
  await page.waitForURL(/\/classes\/\d+$/);
  await roleOf(page, 'Coordinator').getByText('none').waitFor();
  await roleOf(page, 'Takes the minutes').getByRole('link', { name: 'Bianchi Anna' }).waitFor();
  // Rossi stays one of its teachers.
  assert.deepEqual(await teachers.locator('tbody tr td:first-child a').allTextContents(), ['Bianchi', 'Rossi']);
});

test('a subject is added, renamed and shows its teachers; a class is deleted with the dialog', async (page) => {
  emptyTables();
  const [neri] = insertTeachers([['Giulia', 'Neri']]);
  await logIn(page);

  await page.goto('/subjects');
  await page.getByRole('link', { name: 'Add subject' }).first().click();
  await page.getByLabel('Name').fill('Maths');
  await expectAccessible(page);
  await page.getByRole('button', { name: 'Add subject' }).click();
  await page.waitForURL(/\/subjects\/\d+$/);
  await page.getByRole('heading', { name: 'Maths' }).waitFor();
  await page.getByText('No teacher teaches this subject yet').waitFor();
  const subject = new URL(page.url()).pathname.split('/')[2];
  sql(`INSERT INTO teacher_subjects (subject_id, teacher_id) VALUES (${subject}, ${neri});`);
  await page.reload();
  await page.getByRole('link', { name: 'Neri Giulia' }).click();
  await page.waitForURL(`**/teachers/${neri}`);
  await page.goBack();
  await expectAccessible(page);

  await page.getByRole('link', { name: 'Change' }).click();
  assert.equal(await page.getByLabel('Name').inputValue(), 'Maths');
  await expectAccessible(page);
  await page.getByLabel('Name').fill('Mathematics');
  await page.getByRole('button', { name: 'Save' }).click();
  // The answer is the list itself, at the change's address.
  await page.getByRole('heading', { name: 'Subjects', exact: true }).waitFor();
  await page.getByRole('link', { name: 'Mathematics' }).waitFor();
  assert.match(new URL(page.url()).pathname, /^\/subjects\/\d+\/update$/);
  await page.getByRole('status').getByText('without their teachers').waitFor();
  assert.equal(await page.getByRole('columnheader', { name: 'Who teaches it' }).count(), 0);
  await expectAccessible(page);

  await addClass(page, '5E');
  await addClass(page, '5F');
  await page.getByRole('button', { name: 'Delete' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByText('Delete class 5F?').waitFor();
  await expectAccessible(page);
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'hidden' });
  await page.getByRole('button', { name: 'Delete' }).click();
  await dialog.getByRole('button', { name: 'Delete' }).click();
  await page.waitForURL('**/classes');
  await page.getByText('1 class', { exact: true }).waitFor();
  assert.equal(await page.getByRole('link', { name: '5F' }).count(), 0);
  assert.deepEqual(sql("SELECT name FROM classes WHERE deleted_at IS NOT NULL;"), [['5F']]);
});

test('60 classes and 40 subjects with 300 teachers filter as one types and sort by column', async (page) => {
  emptyTables();
  const people = [];
  for (let i = 0; i < 300; i++) people.push([i % 2 ? 'Anna' : 'Marco', `Surname${String(i).padStart(3, '0')}`]);
  const teachers = insertTeachers(people);
  const classes = [];
  for (let year = 1; year <= 5; year++) {
    for (const section of 'ABCDEFGHIJKL') classes.push(`${year}${section}`);
  }
  insertNamed('classes', classes);
  insertNamed('subjects', Array.from({ length: 40 }, (_, i) => `Subject ${String(i).padStart(2, '0')}`));
  // Five teachers in each class, and in each subject.
  const classIDs = sql('SELECT id FROM classes ORDER BY id;').map((row) => row[0]);
  const subjectIDs = sql('SELECT id FROM subjects ORDER BY id;').map((row) => row[0]);
  const pairs = (ids) => ids.flatMap((id, i) => [0, 1, 2, 3, 4].map((k) => `(${id}, ${teachers[(i * 5 + k) % 300]})`));
  sql(`INSERT INTO teacher_classes (class_id, teacher_id) VALUES ${pairs(classIDs).join(', ')};`);
  sql(`INSERT INTO teacher_subjects (subject_id, teacher_id) VALUES ${pairs(subjectIDs).join(', ')};`);
  await logIn(page);

  await page.goto('/classes');
  await page.getByText('60 classes').waitFor();
  const firstName = () => page.locator('tbody tr td:first-child').first().textContent();
  assert.equal(await firstName(), '1A');
  await expectAccessible(page);
  await page.getByLabel('Search classes').fill('3b');
  await page.getByText('1 of 60 classes shown').waitFor();
  assert.equal(await firstName(), '3B');
  // A teacher's surname finds the classes they teach.
  await page.getByLabel('Search classes').fill('surname00');
  await page.getByText('2 of 60 classes shown').waitFor();
  assert.deepEqual(await page.locator('tbody tr td:first-child').allTextContents(), ['1A', '1B']);
  await page.getByLabel('Search classes').fill('no such class');
  await page.getByText('No class matches the search.').waitFor();
  await page.getByLabel('Search classes').fill('');
  await page.getByText('60 classes').waitFor();
  await page.getByRole('button', { name: 'Class' }).click();
  await page.getByRole('button', { name: 'Class' }).click();
  assert.equal(await firstName(), '5L');
  assert.equal(await page.getByRole('columnheader', { name: 'Class' }).getAttribute('aria-sort'), 'descending');

  await page.goto('/subjects');
  await page.getByText('40 subjects').waitFor();
  // Words are looked for one by one; quotes keep them together.
  await page.getByLabel('Search subjects').fill('"subject 1"');
  await page.getByText('10 of 40 subjects shown').waitFor();
  await expectAccessible(page);

  // The pickers of the class form search all 300 teachers.
  await page.goto(`/classes/${classIDs[0]}/update`);
  await openPicker(page, 'Coordinator');
  await page.keyboard.type('surname29');
  // Each typed letter filters anew: wait for the whole text's matches, Surname290 to
  // Surname299 (the "none" choice goes at the first letter already).
  await page.waitForFunction(() => document.querySelectorAll('[role="option"]').length === 10);
  assert.equal(await page.getByRole('option').count(), 10);
});

test('hostile names are shown as text on every class and subject page', async (page) => {
  emptyTables();
  const [teacher] = insertTeachers([[hostile, '"Quote\' & <b>bold</b>']]);
  insertNamed('classes', [hostile]);
  insertNamed('subjects', [hostile]);
  const [[classID]] = sql('SELECT id FROM classes;');
  const [[subjectID]] = sql('SELECT id FROM subjects;');
  sql(`UPDATE classes SET coordinator_id = ${teacher}; ` +
      `INSERT INTO teacher_classes (teacher_id, class_id) VALUES (${teacher}, ${classID}); ` +
      `INSERT INTO teacher_subjects (subject_id, teacher_id) VALUES (${subjectID}, ${teacher});`);
  await logIn(page);

  for (const path of ['/classes', `/classes/${classID}`, `/classes/${classID}/update`, '/classes/add',
    '/subjects', `/subjects/${subjectID}`, `/subjects/${subjectID}/update`]) {
    await page.goto(path);
    // The add form has the names only in its pickers' options.
    const shown = page.getByRole('main').getByText(hostile);
    await (path.endsWith('/add') ? shown.first() : shown.filter({ visible: true }).first()).waitFor({ state: 'attached' });
    assert.equal(await page.locator('main img, main b').count(), 0, `no element from data on ${path}`);
  }
  await page.goto(`/classes/${classID}`);
  await roleOf(page, 'Coordinator').getByRole('link', { name: `"Quote' & <b>bold</b> ${hostile}` }).waitFor();
  await page.getByRole('button', { name: 'Delete' }).click();
  await page.getByRole('dialog').getByText(`Delete class ${hostile}?`).waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'Cancel' }).click();

  await page.goto(`/classes/${classID}/update`);
  assert.equal(await page.getByLabel('Name').inputValue(), hostile);
  await openPicker(page, 'Coordinator');
  await page.getByRole('option', { name: `"Quote' & <b>bold</b> ${hostile}` }).waitFor();
  assert.equal(await page.locator('.ts-dropdown img, .ts-dropdown b').count(), 0);
});
