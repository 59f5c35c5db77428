{{/*
  "import_file": how an import's preview read the file, called with its ImportedFile:
  the columns the import reads and those it does not, and what a spreadsheet program
  may have done to the file.
*/}}
{{define "import_file" -}}
<section class="card" aria-labelledby="preview-file">
  <h2 id="preview-file">The file</h2>
  <dl class="details">
    <dt>Columns read</dt>
    <dd>{{range $i, $c := .ColumnsRead}}{{if $i}}, {{end}}<code>{{$c}}</code>{{else}}<span class="muted">none</span>{{end}}</dd>
    {{- if .ColumnsNotRead}}
    <dt>Columns not read</dt>
    <dd>{{range $i, $c := .ColumnsNotRead}}{{if $i}}, {{end}}<code>{{$c}}</code>{{end}}</dd>
    {{- end}}
    {{- if .Encoding}}
    <dt>Characters</dt>
    <dd>Not UTF-8: read as {{.Encoding}}, as older spreadsheet programs save lists. Check the accented letters below.</dd>
    {{- end}}
    {{- if .Semicolons}}
    <dt>Separator</dt>
    <dd>Semicolons, as spreadsheets in many European languages save lists.</dd>
    {{- end}}
  </dl>
</section>
{{- end}}
