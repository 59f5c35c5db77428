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
  <h2 id="preview-failure">{{if .FailedLine}}The import would stop at line {{.FailedLine}}{{else}}The file cannot be imported{{end}}</h2>
  <p data-preview-error>{{.Error}}</p>
  {{- if and .FailedLine .Created}}
  <p>The {{.Created}} {{if eq .Created 1}}row{{else}}rows{{end}} before it would be created, and nothing from it on. Mend the file and preview it again.</p>
  {{- else}}
  <p>No record would be created. Mend the file and preview it again.</p>
  {{- end}}
</section>
{{- else -}}
<section class="card" aria-labelledby="preview-summary">
  <h2 id="preview-summary">{{.Created}} {{if eq .Created 1}}{{.Record}}{{else}}{{.List}}{{end}} would be created</h2>
  {{- if .SkippedLines}}
  <p data-preview-skipped>{{len .SkippedLines}} {{if eq (len .SkippedLines) 1}}row is{{else}}rows are{{end}} stored already and would be skipped: line {{range $i, $l := .SkippedLines}}{{if $i}}, {{end}}{{$l}}{{end}}.</p>
  {{- else if .SkipStored}}
  <p>No row is stored already: none would be skipped.</p>
  {{- end}}
  {{- if .Repeated}}
  <p class="warning" data-preview-repeated><strong>{{.Repeated}} {{if eq .Repeated 1}}row repeats{{else}}rows repeat{{end}}</strong> a stored {{.Record}} or an earlier row of the file, and would make {{if eq .Repeated 1}}a {{.Record}}{{else}}{{.List}}{{end}} twice: they are marked below.</p>
  {{- end}}
</section>
{{- end}}

{{if .Rows}}{{template "import_file" .File}}{{end}}

{{if .Records -}}
<section class="card card-flush" aria-label="Records the import would create">
  <div class="table-scroll" tabindex="0">
  <table class="table">
    <thead>
      <tr>
        <th scope="col" class="num">Line</th>
        {{- if .People}}
        <th scope="col">Surname</th>
        <th scope="col">Name</th>
        <th scope="col">User name</th>
        <th scope="col">E-mail</th>
        {{- else}}
        <th scope="col">Name</th>
        {{- end}}
        {{- if $.Repeated}}
        <th scope="col">Repeats</th>
        {{- end}}
      </tr>
    </thead>
    <tbody>
      {{- $people := .People}}
      {{- $repeated := .Repeated}}
      {{- range .Records}}
      <tr{{if .Repeats}} class="row-repeated"{{end}}>
        <td class="num">{{.Line}}</td>
        {{- if $people}}
        <td>{{.Surname}}</td>
        <td>{{.Name}}</td>
        <td><code>{{.Username}}</code></td>
        <td>{{.Email}}</td>
        {{- else}}
        <td>{{.Name}}</td>
        {{- end}}
        {{- if $repeated}}
        <td>{{if eq .Repeats "stored"}}<span class="badge badge-under">already stored</span>{{else if .Repeats}}<span class="badge badge-under">same as line {{.Repeats}}</span>{{end}}</td>
        {{- end}}
      </tr>
      {{- end}}
    </tbody>
  </table>
  </div>
  {{- if .NotListed}}
  <p class="hint card-heading">The first {{len .Records}} are listed; {{.NotListed}} more would be created after them.</p>
  {{- end}}
</section>
{{- end}}

{{if .Content -}}
<section class="card" aria-labelledby="import-again">
  <h2 id="import-again">Import this file</h2>
  <div class="alert" role="alert" data-import-error hidden><span data-error-text></span></div>
  <form method="post" action="{{.ImportUrl}}" enctype="multipart/form-data" data-import-again
        data-field="{{.Field}}" data-file-name="{{.FileName}}" data-content="{{.Content}}"{{if .SkipStored}} data-skip-stored{{end}} hidden>
    <button class="button" type="submit">{{if .SkippedLines}}Import {{.Created}} new {{if eq .Created 1}}row{{else}}rows{{end}}{{else}}Import {{.Rows}} {{if eq .Rows 1}}row{{else}}rows{{end}}{{end}}</button>
  </form>
  <p data-import-again-fallback>To import it, choose the same file again in the list's <a href="/{{.List}}">import form</a>{{if .SkipStored}}, with "Skip rows already stored" ticked{{end}}.</p>
</section>
{{- end}}
{{- end}}

{{define "scripts" -}}
<script type="module" src="/js/imports.js"></script>
{{- end}}
