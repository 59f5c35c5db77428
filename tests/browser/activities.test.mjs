// The activity pages in a real browser, used as the school office uses them: add an
// activity from the pickers and see the teacher's hours and links follow, move it to
// another teacher, delete it; search and sort a list of 2,000; every page checked
// for accessibility.
import assert from 'node:assert/strict';
import { expectAccessible, logIn, sql, test, useServerAndBrowser } from './harness.mjs';

useServerAndBrowser();

const quote = (text) => `'${text.replaceAll('\\', '\\\\').replaceAll("'", "''")}'`;

function insertNamed(table, names) {
  const rows = names.map((name) => `(NOW(), NOW(), ${quote(name)})`).join(', ');
  sql(`INSERT INTO ${table} (created_at, updated_at, name) VALUES ${rows};`);
}

function insertTeachers(people) {
  const rows = people.map(([name, surname]) => {
    const username = `${name}.${surname}`.toLowerCase();
    return `(NOW(), NOW(), ${quote(name)}, ${quote(surname)}, '${username}', '', '${username}@example.org', '', 18, 0)`;
  });
  sql(`INSERT INTO teachers (created_at, updated_at, name, surname, username, password, email, telephone_number, hours, curr_hours) VALUES ${rows.join(', ')};`);
}

const idOf = (table, name) => sql(`SELECT id FROM ${table} WHERE name = ${quote(name)};`)[0][0];
const teacherOf = (surname) => sql(`SELECT id FROM teachers WHERE surname = ${quote(surname)};`)[0][0];

// Chooses an option of a searchable picker by typing part of its text.
// An option by its name: a teacher's also shows the user name and hours after " · ".
function optionName(name) {
  return new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}( · .*)?$`);
}

// Fills the hours. A picker chosen just before can take the focus back while fill()
// types (seen under load: the digits landed in its search): then again, until the
// field holds the value and no picker is open.
async function fillHours(page, value) {
  const field = page.getByLabel('Hours');
  for (let attempt = 1; ; ++attempt) {
    await field.fill(value);
    try {
      // The picker closes as the focus leaves it, which under load can take a while.
      await page.waitForFunction(
        (text) => document.activeElement?.id === 'activity-hours' && document.activeElement.value === text &&
          ![...document.querySelectorAll('.ts-dropdown')].some((list) => list.offsetParent !== null),
        value, { timeout: 3000 });
      return;
    } catch (error) {
      if (attempt === 3) throw new Error(`the hours did not take ${value}: ${error.message}`);
      // A picker's list that a late focus timer opened again stays open without the
      // focus, where no key reaches it.
      await page.evaluate(() => {
        for (const select of document.querySelectorAll('select[data-picker]')) select.tomselect?.close();
      });
    }
  }
}

async function choose(page, label, typed, option) {
  // With a choice made, the picker's input moves out of sight until it has focus.
  const input = page.getByRole('combobox', { name: label });
  const list = page.getByRole('listbox', { name: label });
  const chosen = `#activity-${label.toLowerCase()} option:checked`;
  // A click that lands while the picker is still filtering what was typed can be lost
  // (seen under load): the choice counts once the form's own select holds it.
  // So can the typed text, when the picker chosen before takes the focus back.
  for (let attempt = 1; ; ++attempt) {
    try {
      await input.focus();
      await input.fill(typed);
      await list.getByRole('option', { name: optionName(option) }).click({ timeout: 3000 });
      await page.waitForFunction(
        ([selector, text]) => document.querySelector(selector)?.textContent.trim().split(' · ')[0] === text,
        [chosen, option], { timeout: 2000 });
      // Closed and left, so that the picker does not take the focus back from the
      // next field.
      await input.press('Escape');
      await input.blur();
      // tom-select handles a focus in a timer of its own, which under load can run
      // after the blur and open the list again: let it run, then see the list closed.
      await page.evaluate(() => new Promise((resolve) => { setTimeout(resolve, 0); }));
      await list.waitFor({ state: 'hidden', timeout: 2000 });
      return;
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
}

async function teacherPage(page, surname) {
  await page.goto(`/teachers/${teacherOf(surname)}`);
  return page.getByRole('region', { name: /^Classes/ });
}

test('an activity added from the pickers moves to another teacher and is deleted', async (page) => {
  insertNamed('classes', ['1A', '2B']);
  insertNamed('subjects', ['Math', 'Latin']);
  insertTeachers([['Anna', 'Bianchi'], ['Carla', 'Neri']]);
  await logIn(page);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Activities' }).click();
  await page.getByRole('heading', { name: 'No activities yet' }).waitFor();
  await expectAccessible(page);

  await page.getByRole('link', { name: 'Add activity' }).first().click();
  assert.equal(await page.getByLabel('Name').count(), 0, 'the name is derived, not typed');
  await choose(page, 'Class', '1', '1A');
  await choose(page, 'Subject', 'ma', 'Math');
  await choose(page, 'Teacher', 'bian', 'Bianchi Anna');
  assert.equal(await page.getByLabel('Hours').getAttribute('type'), 'number');
  await fillHours(page, '4');
  await expectAccessible(page);
  await page.getByRole('button', { name: 'Add activity' }).click();

  await page.waitForURL('**/activities');
  const row = page.getByRole('row', { name: /1A Math Bianchi Anna 4/ });
  await row.waitFor();
  await page.getByText('1 activity', { exact: true }).waitFor();
  assert.deepEqual(sql('SELECT name, hours FROM activities;'), [['1A Math 4h', '4']]);
  await expectAccessible(page);

  let classes = await teacherPage(page, 'Bianchi');
  await page.getByText('4 / 18 h').waitFor();
  await classes.getByRole('link', { name: '1A' }).waitFor();
  await page.getByRole('region', { name: /^Subjects/ }).getByRole('link', { name: 'Math' }).waitFor();

  // To another teacher, with other hours.
  await page.goto('/activities');
  await row.getByRole('link', { name: 'Change' }).click();
  assert.equal(await page.locator('#activity-teacher').inputValue(), teacherOf('Bianchi'));
  assert.equal(await page.locator('#activity-class').inputValue(), idOf('classes', '1A'));
  await expectAccessible(page);
  await choose(page, 'Teacher', 'neri', 'Neri Carla');
  await fillHours(page, '5');
  assert.equal(await page.locator('#activity-teacher').inputValue(), teacherOf('Neri'));
  await page.getByRole('button', { name: 'Save' }).click();
  await page.waitForURL('**/activities');
  await page.getByRole('row', { name: /1A Math Neri Carla 5/ }).waitFor();

  classes = await teacherPage(page, 'Bianchi');
  await page.getByText('0 / 18 h').waitFor();
  await classes.getByText('No classes linked.').waitFor();
  classes = await teacherPage(page, 'Neri');
  await page.getByText('5 / 18 h').waitFor();
  await classes.getByRole('link', { name: '1A' }).waitFor();

  // Without a teacher, then deleted.
  await page.goto('/activities');
  await page.getByRole('link', { name: 'Change 1A Math 5h' }).click();
  await choose(page, 'Teacher', 'no', 'No teacher');
  await page.getByRole('button', { name: 'Save' }).click();
  await page.waitForURL('**/activities');
  await page.getByRole('row', { name: /1A Math no teacher 5/ }).waitFor();
  assert.deepEqual(sql('SELECT teacher_id FROM activities;'), [['0']]);

  await page.getByRole('button', { name: 'Delete 1A Math 5h' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByText('Delete the activity 1A Math 5h?').waitFor();
  await expectAccessible(page);
  await dialog.getByRole('button', { name: 'Delete' }).click();
  await page.getByRole('heading', { name: 'No activities yet' }).waitFor();
  assert.deepEqual(sql('SELECT COUNT(*) FROM activities WHERE deleted_at IS NULL;'), [['0']]);
});

test('a failed add shows the server\'s error and stores nothing', async (page) => {
  sql('DELETE FROM activities;');
  await logIn(page);
  await page.goto('/activities/add');
  await choose(page, 'Class', '2', '2B');
  await choose(page, 'Subject', 'lat', 'Latin');
  await fillHours(page, '3');
  // Someone else deletes the class meanwhile.
  sql("UPDATE classes SET deleted_at = NOW() WHERE name = '2B';");
  await page.getByRole('button', { name: 'Add activity' }).click();
  await page.getByText('PANIC: record not found').waitFor();
  assert.deepEqual(sql('SELECT COUNT(*) FROM activities;'), [['0']]);
  sql("UPDATE classes SET deleted_at = NULL WHERE name = '2B';");
});

test('an activity whose teacher and class were deleted is marked and given new ones', async (page) => {
  sql('DELETE FROM activities; DELETE FROM teachers; DELETE FROM classes; DELETE FROM subjects;');
  insertNamed('classes', ['1A', 'Old']);
  insertNamed('subjects', ['Math']);
  insertTeachers([['Anna', 'Bianchi'], ['Carla', 'Neri']]);
  sql(`INSERT INTO activities (created_at, updated_at, name, class_id, teacher_id, subject_id, hours)
       VALUES (NOW(), NOW(), 'Old Math 4h', ${idOf('classes', 'Old')}, ${teacherOf('Bianchi')},
               ${idOf('subjects', 'Math')}, 4);
       UPDATE teachers SET deleted_at = NOW() WHERE surname = 'Bianchi';
       UPDATE classes SET deleted_at = NOW() WHERE name = 'Old';`);
  await logIn(page);
  await page.goto('/activities');
  await page.getByRole('row', { name: /deleted class Math deleted teacher 4/ }).waitFor();
  await page.getByRole('link', { name: 'Change Old Math 4h' }).click();
  await page.getByText("The activity's class was deleted: choose another.").waitFor();
  await page.getByText("The activity's teacher was deleted: choose another, or \"No teacher\".").waitFor();
  await expectAccessible(page);

  // Saved as it is, the form asks for a class and a teacher and posts nothing.
  await page.getByRole('button', { name: 'Save' }).click();
  await page.waitForTimeout(300);
  assert.match(page.url(), /\/activities\/\d+\/update$/);
  assert.deepEqual(sql('SELECT class_id = 0 OR teacher_id = 0 FROM activities;'), [['0']]);

  await choose(page, 'Class', '1', '1A');
  await choose(page, 'Teacher', 'neri', 'Neri Carla');
  await page.getByRole('button', { name: 'Save' }).click();
  await page.waitForURL('**/activities');
  await page.getByRole('row', { name: /1A Math Neri Carla 4/ }).waitFor();
  assert.deepEqual(sql("SELECT curr_hours FROM teachers WHERE surname = 'Neri';"), [['4']]);
});

// 2,000 activities of 60 classes, 40 subjects and 300 teachers; one in 50 without a teacher.
function storeTwoThousandActivities() {
  sql('DELETE FROM activities; DELETE FROM teachers; DELETE FROM classes; DELETE FROM subjects;');
  const classes = Array.from({ length: 60 }, (_, i) => `${1 + (i % 5)}${String.fromCharCode(65 + Math.floor(i / 5))}`);
  insertNamed('classes', classes);
  insertNamed('subjects', Array.from({ length: 40 }, (_, i) => `Subject${String(i).padStart(2, '0')}`));
  insertTeachers(Array.from({ length: 300 }, (_, i) => ['Anna', `Surname${String(i).padStart(3, '0')}`]));
  // Ids from the tables, so that the rows name stored records.
  sql(`INSERT INTO activities (created_at, updated_at, name, class_id, teacher_id, subject_id, hours)
       SELECT NOW(), NOW(), CONCAT(c.name, ' ', s.name, ' ', 1 + (seq % 6), 'h'), c.id,
              IF(seq % 50 = 0, 0, t.id), s.id, 1 + (seq % 6)
       FROM seq_0_to_1999
       JOIN classes c ON c.id = (SELECT MIN(id) FROM classes) + seq % 60
       JOIN subjects s ON s.id = (SELECT MIN(id) FROM subjects) + seq % 40
       JOIN teachers t ON t.id = (SELECT MIN(id) FROM teachers) + seq % 300;`);
}

test('a list of 2,000 activities filters as one types, sorts, and totals the hours shown', async (page) => {
  storeTwoThousandActivities();
  const total = sql('SELECT SUM(hours) FROM activities;')[0][0];
  await logIn(page);
  await page.goto('/activities');
  await page.getByText('2000 activities', { exact: true }).waitFor();
  const footer = page.locator('tfoot [data-total-hours]');
  assert.equal(await footer.textContent(), total);

  const search = page.getByLabel('Search activities');
  await search.fill('Surname007');
  const shown = sql("SELECT COUNT(*), SUM(a.hours) FROM activities a JOIN teachers t ON t.id = a.teacher_id WHERE t.surname = 'Surname007';")[0];
  await page.getByText(`${shown[0]} of 2000 activities shown`).waitFor();
  assert.equal(await footer.textContent(), shown[1]);
  await search.fill('no teacher');
  await page.getByText('No activity matches the search.').waitFor();
  await search.fill('');
  await page.getByText('2000 activities', { exact: true }).waitFor();

  const firstCell = (n) => page.locator(`tbody tr:first-child td:nth-child(${n})`).textContent();
  await page.getByRole('button', { name: 'Hours', exact: true }).click();
  assert.equal(await firstCell(4), '1');
  await page.getByRole('button', { name: 'Hours', exact: true }).click();
  assert.equal(await firstCell(4), '6');
  assert.equal(await page.getByRole('columnheader', { name: 'Hours', exact: true }).getAttribute('aria-sort'), 'descending');
  await page.getByRole('button', { name: 'Teacher', exact: true }).click();
  // No teacher sorts first, shown as such.
  assert.equal(await firstCell(3), 'no teacher');
  await page.getByRole('button', { name: 'Class', exact: true }).click();
  assert.equal(await firstCell(1), '1A');
  await page.getByRole('button', { name: 'Subject', exact: true }).click();
  assert.equal(await firstCell(2), 'Subject00');
});

test('a long list shows a hundred rows at a time with its header in view, and more on asking', async (page) => {
  storeTwoThousandActivities();
  await logIn(page);
  await page.goto('/activities');
  const rows = page.locator('tbody tr');
  const visibleRows = () => rows.evaluateAll((all) => all.filter((row) => row.checkVisibility()).length);
  assert.equal(await visibleRows(), 100);
  await page.getByText('The first 100 of 2000 are shown.').waitFor();

  // The header row stays at the top of the window while the list scrolls.
  await rows.nth(90).scrollIntoViewIfNeeded();
  const header = page.getByRole('columnheader', { name: 'Class' });
  assert.equal(Math.round((await header.boundingBox()).y), 0);

  await page.getByRole('button', { name: 'Show 100 more' }).click();
  await page.getByText('The first 200 of 2000 are shown.').waitFor();
  assert.equal(await visibleRows(), 200);
  // The keyboard goes on from the first row that came.
  assert.equal(await page.evaluate(() => document.activeElement.closest('tr').rowIndex), 101);

  // A search pages its matches; the total counts all of them.
  const search = page.getByLabel('Search activities');
  await search.fill('Subject0');
  const [matching, hours] = sql("SELECT COUNT(*), SUM(a.hours) FROM activities a JOIN subjects s ON s.id = a.subject_id WHERE s.name LIKE 'Subject0%';")[0];
  await page.getByText(`The first 100 of ${matching} are shown.`).waitFor();
  assert.equal(await page.locator('tfoot [data-total-hours]').textContent(), hours);
  await page.getByRole('button', { name: `Show all ${matching}` }).click();
  await page.locator('.list-pager').waitFor({ state: 'hidden' });
  assert.equal(await visibleRows(), Number(matching));
});

test('without scripts a long list shows every row', async (page) => {
  storeTwoThousandActivities();
  await logIn(page);
  await page.goto('/activities');
  assert.equal(await page.locator('tbody tr').evaluateAll((all) => all.filter((row) => row.checkVisibility()).length), 2000);
  assert.equal(await page.locator('.list-pager').count(), 0);
}, { javaScriptEnabled: false });

test('"Add activity" on a teacher\'s page has the teacher chosen; the page\'s picker starts afresh after a pick', async (page) => {
  sql('DELETE FROM activities; DELETE FROM teacher_classes; DELETE FROM teachers; DELETE FROM classes; DELETE FROM subjects;');
  insertNamed('classes', ['3C', '4D']);
  insertNamed('subjects', ['Music']);
  insertTeachers([['Rita', 'Gallo'], ['Rita', 'Galli']]);
  await logIn(page);
  const classes = await teacherPage(page, 'Gallo');

  // Picking one class leaves the search box empty for the next.
  const input = classes.getByRole('combobox', { name: 'Link classes' });
  await input.fill('3');
  await page.getByRole('listbox', { name: 'Link classes' }).getByRole('option', { name: '3C', exact: true }).click();
  assert.equal(await input.inputValue(), '');

  await page.getByRole('link', { name: 'Add activity' }).click();
  await page.waitForURL(/\/activities\/add\?teacher_id=\d+$/);
  assert.equal(await page.locator('#activity-teacher option:checked').textContent(), 'Gallo Rita · rita.gallo · 0/18 h');
  await choose(page, 'Class', '4', '4D');
  await choose(page, 'Subject', 'mu', 'Music');
  await fillHours(page, '2');
  await page.getByRole('button', { name: 'Add activity' }).click();
  await page.waitForURL('**/activities');
  await page.getByRole('status').getByText('Activity 4D Music 2h added').waitFor();
  assert.deepEqual(sql(`SELECT teacher_id FROM activities;`), [[String(teacherOf('Gallo'))]]);
});
