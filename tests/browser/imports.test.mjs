// The bulk import in a real browser, as the office uses it: preview the timetable
// tool's teachers file, import it from the preview, see the list; upload a broken
// file and read the failing row's message next to the form; without scripts the
// plain form still imports; and the example activities go in whole after the other
// examples, while a file with one bad row adds none.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectAccessible, logIn, settings, sql, test, useServerAndBrowser } from './harness.mjs';

useServerAndBrowser();

const samples = join(settings.sourceDir, 'dist', 'examples');

function teacherCount() {
  return Number(sql('SELECT COUNT(*) FROM teachers WHERE deleted_at IS NULL;')[0][0]);
}

function emptyTables() {
  sql('DELETE FROM teachers; DELETE FROM classes; DELETE FROM subjects; DELETE FROM activities; ' +
      'DELETE FROM teacher_classes; DELETE FROM teacher_subjects;');
}

function activityCount() {
  return Number(sql('SELECT COUNT(*) FROM activities WHERE deleted_at IS NULL;')[0][0]);
}

// Imports the example file of a list through that list's form; the import leads back
// to the same list, which then counts `count` records.
async function importExample(page, list, count) {
  await page.goto(`/${list}`);
  await page.getByLabel('CSV file from the timetable tool').setInputFiles(join(samples, `${list}.csv`));
  await page.getByRole('button', { name: 'Import', exact: true }).click();
  await page.getByText(`${count} ${list}`, { exact: true }).waitFor();
}

test('previewing the sample teachers writes nothing; importing it from the preview fills the list', async (page) => {
  emptyTables();
  await logIn(page);
  await page.getByRole('link', { name: 'Download an example file' }).waitFor();
  await page.getByLabel('CSV file from the timetable tool').setInputFiles(join(samples, 'teachers.csv'));
  await page.getByRole('button', { name: 'Preview' }).click();

  await page.getByRole('heading', { name: 'Preview of the teacher import' }).waitFor();
  await page.getByRole('heading', { name: '40 teachers would be created' }).waitFor();
  await page.getByRole('cell', { name: 'mariarosa.damico', exact: true }).waitFor();
  // Its last ten rows repeat its first ten, and say which.
  await page.getByText('10 rows repeat').waitFor();
  const repeated = page.getByRole('row').filter({ hasText: 'same as line' });
  assert.equal(await repeated.count(), 10);
  await repeated.first().getByText('same as line 2').waitFor();
  await page.getByRole('region', { name: 'The file' }).getByText('CLASSI').waitFor();
  assert.equal(teacherCount(), 0);
  await expectAccessible(page);

  await page.getByRole('button', { name: 'Import 40 rows' }).click();
  await page.waitForURL(/\/teachers$/);
  await page.getByText('40 teachers', { exact: true }).waitFor();
  await page.getByRole('link', { name: "D'Amico" }).waitFor();
  assert.equal(teacherCount(), 40);
});

test('with "Skip rows already stored" the preview and the import pass over repeated rows', async (page) => {
  emptyTables();
  await logIn(page);
  await page.getByLabel('CSV file from the timetable tool').setInputFiles(join(samples, 'teachers.csv'));
  await page.getByLabel('Skip rows already stored').check();
  await page.getByRole('button', { name: 'Preview' }).click();
  await page.getByRole('heading', { name: '30 teachers would be created' }).waitFor();
  await page.getByText('10 rows are stored already and would be skipped: line 32, 33').waitFor();
  await expectAccessible(page);
  await page.getByRole('button', { name: 'Import 30 new rows' }).click();
  await page.waitForURL(/\/teachers$/);
  await page.getByRole('status').getByText('30 teachers imported, 10 skipped').waitFor();
  assert.equal(teacherCount(), 30);

  // The same file again adds nothing.
  await page.getByLabel('CSV file from the timetable tool').setInputFiles(join(samples, 'teachers.csv'));
  await page.getByLabel('Skip rows already stored').check();
  await page.getByRole('button', { name: 'Import', exact: true }).click();
  await page.getByRole('status').getByText('0 teachers imported, 40 skipped').waitFor();
  assert.equal(teacherCount(), 30);
  await expectAccessible(page);
});

test('a broken file shows the failing row next to the form and keeps the rows before it', async (page) => {
  emptyTables();
  await logIn(page);
  const file = `COGNOME,NOME\nRossi,Anna\n${'x'.repeat(300)},Luca\nBianchi,Sara\n`;
  await page.getByLabel('CSV file from the timetable tool').setInputFiles(
    { name: 'broken.csv', mimeType: 'text/csv', buffer: Buffer.from(file) });
  await page.getByRole('button', { name: 'Import', exact: true }).click();

  const form = page.locator('[data-import-form]');
  const message = form.getByRole('alert');
  await message.getByText("line 3: Error in creating teacher: Error 1406: Data too long for column 'surname' at row 1; the 1 row before it was imported.").waitFor();
  assert.match(page.url(), /\/teachers$/);
  assert.equal(teacherCount(), 1);
  await expectAccessible(page);

  // A file that cannot be read says that nothing was imported.
  await page.getByLabel('CSV file from the timetable tool').setInputFiles(
    { name: 'short.csv', mimeType: 'text/csv', buffer: Buffer.from('COGNOME,NOME\nRossi\n') });
  await page.getByRole('button', { name: 'Import', exact: true }).click();
  await message.getByText('line 2, column 0: wrong number of fields in line; nothing was imported.').waitFor();
  assert.equal(teacherCount(), 1);
});

test('without scripts the plain form imports and lands on the list', async (page) => {
  emptyTables();
  await logIn(page);
  await page.getByLabel('CSV file from the timetable tool').setInputFiles(join(samples, 'teachers.csv'));
  await page.getByRole('button', { name: 'Import', exact: true }).click();
  await page.waitForURL(/\/teachers$/);
  await page.getByText('40 teachers', { exact: true }).waitFor();
}, { javaScriptEnabled: false });

test('the example activities are previewed, imported whole, and a bad row imports nothing', async (page) => {
  emptyTables();
  await logIn(page);
  await importExample(page, 'classes', 30);
  await importExample(page, 'subjects', 15);
  await importExample(page, 'teachers', 40);

  await page.goto('/activities');
  await page.getByRole('link', { name: 'Download an example file' }).waitFor();
  await expectAccessible(page);
  await page.getByLabel('CSV file from the timetable tool').setInputFiles(join(samples, 'activities.csv'));
  await page.getByRole('button', { name: 'Preview' }).click();
  await page.getByRole('heading', { name: 'Preview of the activity import' }).waitFor();
  await page.getByRole('heading', { name: '26 activities would be created' }).waitFor();
  await page.getByRole('cell', { name: '5C Matematica 4h', exact: true }).waitFor();
  await page.getByRole('heading', { name: 'Current hours after the import' }).waitFor();
  assert.equal(activityCount(), 0);
  await expectAccessible(page);

  await page.getByRole('button', { name: 'Import 26 rows' }).click();
  await page.waitForURL(/\/activities$/);
  await page.getByText('26 activities', { exact: true }).waitFor();
  await page.getByRole('link', { name: 'Bruno Elena' }).first().waitFor();
  assert.equal(activityCount(), 26);
  assert.deepEqual(sql("SELECT curr_hours FROM teachers WHERE username = 'elena.bruno';"), [['7']]);

  // One unknown class in the last row: the message shows by the form, nothing is added.
  const file = 'class,subject,teacher,hours\n1A,Storia,,2\n9Z,Storia,,2\n';
  await page.getByLabel('CSV file from the timetable tool').setInputFiles(
    { name: 'bad.csv', mimeType: 'text/csv', buffer: Buffer.from(file) });
  await page.getByRole('button', { name: 'Import', exact: true }).click();
  const message = page.locator('[data-import-form]').getByRole('alert');
  await message.getByText('line 3: no class named "9Z"; nothing was imported.').waitFor();
  assert.match(page.url(), /\/activities$/);
  assert.equal(activityCount(), 26);
  await expectAccessible(page);

  // The message keeps the letters of the row as they are.
  const odd = 'class,subject,teacher,hours\nŻółć,Storia,,2\n';
  await page.getByLabel('CSV file from the timetable tool').setInputFiles(
    { name: 'odd.csv', mimeType: 'text/csv', buffer: Buffer.from(odd) });
  await page.getByRole('button', { name: 'Import', exact: true }).click();
  await message.getByText('line 2: no class named "Żółć"; nothing was imported.').waitFor();
  assert.equal(activityCount(), 26);
});
