{{define "title"}}Preview of the activity import{{end}}

{{define "content" -}}
<div class="page-header">
  <div>
    <h1>Preview of the activity import</h1>
    <p class="muted page-subtitle">{{with .FileName}}<code>{{.}}</code>: {{end}}nothing has been imported yet.</p>
  </div>
  <div class="actions">
    <a class="button button-secondary" href="/activities">Back to the activities</a>
  </div>
</div>

{{if .Failed -}}
<section class="card alert" aria-labelledby="preview-failure">
  <h2 id="preview-failure">The file cannot be imported</h2>
  <p data-preview-error>{{.Error}}</p>
  <p>An activity file is imported whole or not at all: no activity would be created. Mend the file and preview it again.</p>
</section>
{{- else -}}
<section class="card" aria-labelledby="preview-summary">
  <h2 id="preview-summary">{{len .Activities}} {{if eq (len .Activities) 1}}activity{{else}}activities{{end}} would be created</h2>
</section>
{{- end}}

{{if .Rows}}{{template "import_file" .File}}{{end}}

{{if .Activities -}}
<section class="card" aria-labelledby="preview-activities">
  <h2 id="preview-activities">Activities the import would create</h2>
  <div class="table-scroll" tabindex="0">
  <table class="table">
    <thead>
      <tr>
        <th scope="col" class="num">Line</th>
        <th scope="col">Activity</th>
        <th scope="col">Class</th>
        <th scope="col">Subject</th>
        <th scope="col">Teacher</th>
        <th scope="col" class="num">Hours</th>
      </tr>
    </thead>
    <tbody>
      {{- range .Activities}}
      <tr>
        <td class="num">{{.Line}}</td><td>{{.Name}}</td><td>{{.Class}}</td><td>{{.Subject}}</td>
        {{- if .Username}}<td>{{.Teacher}} <code>{{.Username}}</code></td>{{else}}<td class="muted">no teacher</td>{{end -}}
        <td class="num">{{.Hours}}</td>
      </tr>
      {{- end}}
    </tbody>
  </table>
  </div>
</section>
{{- end}}

{{if .Teachers -}}
<section class="card" aria-labelledby="preview-hours">
  <h2 id="preview-hours">Current hours after the import</h2>
  <div class="table-scroll" tabindex="0">
  <table class="table">
    <thead>
      <tr>
        <th scope="col">Teacher</th>
        <th scope="col" class="num">Now</th>
        <th scope="col" class="num">After the import</th>
        <th scope="col" class="num">Contract hours</th>
      </tr>
    </thead>
    <tbody>
      {{- range .Teachers}}
      <tr>
        <td><a href="/teachers/{{.ID}}">{{.Teacher}}</a></td><td class="num">{{.CurrHours}}</td><td class="num">{{.NewHours}}</td><td class="num">{{.Hours}}</td>
      </tr>
      {{- end}}
    </tbody>
  </table>
  </div>
</section>
{{- end}}

{{if and .Content .Activities -}}
<section class="card" aria-labelledby="import-again">
  <h2 id="import-again">Import this file</h2>
  <div class="alert" role="alert" data-import-error hidden><span data-error-text></span></div>
  <form method="post" action="{{.ImportUrl}}" enctype="multipart/form-data" data-import-again
        data-field="{{.Field}}" data-file-name="{{.FileName}}" data-content="{{.Content}}" hidden>
    <button class="button" type="submit">Import {{.Rows}} {{if eq .Rows 1}}row{{else}}rows{{end}}</button>
  </form>
  <p data-import-again-fallback>To import it, choose the same file again in the list's <a href="/activities">import form</a>.</p>
</section>
{{- end}}
{{- end}}

{{define "scripts" -}}
<script type="module" src="/js/imports.js"></script>
{{- end}}
