{{define "title"}}Preview of the {{.Record}} import{{end}}

{{define "content" -}}
<div class="page-header">
  <div>
    <h1>Preview of the {{.Record}} import</h1>
    <p class="muted page-subtitle">{{with .FileName}}<code>{{.}}</code>: {{end}}nothing has been imported yet.</p>
  </div>
  <div class="actions">
    <a class="button button-secondary" href="/{{.List}}">Back to the {{.List}}</a>
  </div>
</div>

{{if .Failed -}}
<section class="card alert" aria-labelledby="preview-failure">
  <h2 id="preview-failure">{{if .FailedRow}}The import would stop at row {{.FailedRow}}{{else}}The file cannot be imported{{end}}</h2>
  <p data-preview-error>{{.Error}}</p>
  {{- if .FailedRow}}
  <p>{{if .Records}}The {{len .Records}} {{if eq (len .Records) 1}}row{{else}}rows{{end}} before it would be created, and nothing after it.{{else}}No record would be created.{{end}}</p>
  {{- else}}
  <p>No record would be created.</p>
  {{- end}}
</section>
{{- else -}}
<section class="card" aria-labelledby="preview-summary">
  <h2 id="preview-summary">{{len .Records}} {{if eq (len .Records) 1}}{{.Record}}{{else}}{{.List}}{{end}} would be created</h2>
  {{- if not .Records}}
  <p>The file holds its header row only.</p>
  {{- end}}
</section>
{{- end}}

{{if .Records -}}
<section class="card card-flush" aria-label="Records the import would create">
  <div class="table-scroll">
  <table class="table">
    <thead>
      <tr>
        <th scope="col">Row</th>
        {{- if .People}}
        <th scope="col">Surname</th>
        <th scope="col">Name</th>
        <th scope="col">User name</th>
        <th scope="col">E-mail</th>
        {{- else}}
        <th scope="col">Name</th>
        {{- end}}
      </tr>
    </thead>
    <tbody>
      {{- $people := .People}}
      {{- range .Records}}
      <tr>
        <td>{{.Row}}</td>
        {{- if $people}}
        <td>{{.Surname}}</td>
        <td>{{.Name}}</td>
        <td><code>{{.Username}}</code></td>
        <td>{{.Email}}</td>
        {{- else}}
        <td>{{.Name}}</td>
        {{- end}}
      </tr>
      {{- end}}
    </tbody>
  </table>
  </div>
</section>
{{- end}}

{{if .Rows -}}
<section class="card" aria-labelledby="import-again">
  <h2 id="import-again">Import this file</h2>
  {{- if .Failed}}
  <p>Importing it creates the rows before row {{.FailedRow}} and then stops with the message above.</p>
  {{- end}}
  <div class="alert" role="alert" data-import-error hidden><span data-error-text></span></div>
  <form method="post" action="{{.ImportUrl}}" enctype="multipart/form-data" data-import-again
        data-field="{{.Field}}" data-file-name="{{.FileName}}" data-content="{{.Content}}" hidden>
    <button class="button" type="submit">Import {{.Rows}} {{if eq .Rows 1}}row{{else}}rows{{end}}</button>
  </form>
  <p data-import-again-fallback>To import it, choose the same file again in the list's <a href="/{{.List}}">import form</a>.</p>
</section>
{{- end}}
{{- end}}

{{define "scripts" -}}
<script type="module" src="/js/imports.js"></script>
{{- end}}
