{{/*
  "import_form": the upload form of a list page, called with the list's name:
  {{template "import_form" "teachers"}}, "classes", "subjects" or "activities". It posts the
  multipart form that the list's import takes, or the same form to the preview.
  The script /js/imports.js shows a failing row's message in the form's own region.
*/}}
{{define "import_form" -}}
{{- $teachers := eq . "teachers" -}}
<details class="card import" id="import-{{.}}" data-import-form open>
  <summary>Import {{.}} from a CSV file</summary>
  <form class="form" method="post" action="/{{.}}/import" enctype="multipart/form-data">
    <div class="alert" role="alert" data-import-error hidden><span data-error-text></span></div>
    <div class="form-row">
      <label for="{{.}}-import">CSV file from the timetable tool</label>
      <input id="{{.}}-import" name="{{.}}_import" type="file" accept=".csv,text/csv" required
             aria-describedby="{{.}}-import-hint">
      <span class="hint" id="{{.}}-import-hint">
        {{- if $teachers}}One teacher per row; the columns <code>COGNOME</code> and <code>NOME</code> give surname and name.
        {{- else if eq . "classes"}}One class per row; the column <code>NOME</code> gives its name.
        {{- else if eq . "subjects"}}One subject per row; the column <code>NOME</code> gives its name.
        {{- else}}One activity per row; the columns <code>class</code> and <code>subject</code> give the names
        of a stored class and subject, <code>teacher</code> the teacher's user name (empty for none), and
        <code>hours</code> the weekly hours, a whole number from 0 to 99. The file is imported whole or,
        when a row is wrong, not at all.{{end}}
        Other columns are ignored. <a href="/examples/{{.}}.csv" download>Download an example file</a>.</span>
    </div>
    {{- if not (eq . "activities")}}
    <div class="form-row form-row-check">
      <label><input type="checkbox" name="skip_stored" value="1"> Skip rows already stored</label>
      <span class="hint">A row whose {{if $teachers}}user name{{else}}name{{end}} is stored already, or given by an earlier row, is passed over, so that importing a file again adds only its new rows.</span>
    </div>
    {{- end}}
    <div class="form-actions">
      <button class="button" type="submit">Import</button>
      <button class="button button-secondary" type="submit" formaction="/{{.}}/import/preview" data-preview>Preview</button>
    </div>
  </form>
</details>
{{- end}}
