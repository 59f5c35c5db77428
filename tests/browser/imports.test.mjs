// The bulk import in a real browser, as the office uses it: preview the timetable
// tool's teachers file, import it from the preview, see the list; upload a broken
// file and read the failing row's message next to the form; and without scripts
// the plain form still imports.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectAccessible, logIn, settings, sql, test, useServerAndBrowser } from './harness.mjs';

useServerAndBrowser();

const samples = join(settings.sourceDir, 'dist', 'examples');

function teacherCount() {
  return Number(sql('SELECT COUNT(*) FROM teachers WHERE deleted_at IS NULL;')[0][0]);
}

function emptyTables() {
  sql('DELETE FROM teachers; DELETE FROM classes; DELETE FROM subjects;');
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
  assert.equal(teacherCount(), 0);
  await expectAccessible(page);

  await page.getByRole('button', { name: 'Import 40 rows' }).click();
  await page.waitForURL(/\/teachers$/);
  await page.getByText('40 teachers', { exact: true }).waitFor();
  await page.getByRole('link', { name: "D'Amico" }).waitFor();
  assert.equal(teacherCount(), 40);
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
  await message.getByText("Error in creating teacher: Error 1406: Data too long for column 'surname' at row 1").waitFor();
  await message.getByText('The rows before it were created').waitFor();
  assert.match(page.url(), /\/teachers$/);
  assert.equal(teacherCount(), 1);
  await expectAccessible(page);

  // A file that cannot be read says that nothing was imported.
  await page.getByLabel('CSV file from the timetable tool').setInputFiles(
    { name: 'short.csv', mimeType: 'text/csv', buffer: Buffer.from('COGNOME,NOME\nRossi\n') });
  await page.getByRole('button', { name: 'Import', exact: true }).click();
  await message.getByText('line 2, column 0: wrong number of fields in line. Nothing was imported.').waitFor();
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
