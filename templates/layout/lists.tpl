{{/*
  Parts of the list pages (teachers, classes, subjects, activities). A page that
  uses them names its records, beside its "title", which is the list's heading:
    {{define "list_name"}}classes{{end}}          the list, as in its addresses
    {{define "list_one"}}class{{end}}             one record
    {{define "list_hint"}}Class or teacher{{end}} what its search looks through
  The parts that show records are called with the list, whose length is the count.
*/}}

{{/*
  "list_header": the heading with the count, which the list's script keeps up to
  date as one searches, and the buttons to add, export and import.
*/}}
{{define "list_header" -}}
<div class="page-header">
  <div>
    <h1>{{template "title"}}</h1>
    <p class="muted page-subtitle" data-count aria-live="polite">{{len .}} {{if eq (len .) 1}}{{template "list_one"}}{{else}}{{template "list_name"}}{{end}}</p>
  </div>
  <div class="actions">
    <a class="button" href="/{{template "list_name"}}/add">Add {{template "list_one"}}</a>
    <a class="button button-secondary" href="/export/{{template "list_name"}}.csv" download>Export CSV</a>
    <a class="button button-secondary" href="/export/{{template "list_name"}}.csv?for=spreadsheets" download>CSV for spreadsheets</a>
    <a class="button button-secondary" href="#import-{{template "list_name"}}">Import CSV</a>
  </div>
</div>
{{- end}}

{{/*
  "list_search": the search box at the top of a list's card, hidden until the
  list's script makes it work; "list_no_match": what the script shows under the
  list when a search finds no row. Both are indented for their place in the card.
*/}}
{{define "list_search" -}}
<div class="list-tools" data-list-tools hidden>
    <label class="search">
      <span class="search-label">Search {{template "list_name"}}</span>
      <input type="search" data-search autocomplete="off" placeholder="{{template "list_hint"}}">
    </label>
  </div>
{{- end}}

{{define "list_no_match" -}}
<p class="empty" data-no-match hidden>No {{template "list_one"}} matches the search.</p>
{{- end}}

{{/*
  "taught_list": the classes or the subjects with the teachers who teach them, or,
  when there are none, how to add them. The page also names the heading of the
  records' column ({{define "list_column"}}Class{{end}}), and may replace
  "taught_teachers", a record's teachers (called with the record), and
  "teachers_column", the class attribute of a cell of the two teachers' columns
  (called with the cell's other classes).
*/}}
{{define "taught_list" -}}
{{if . -}}
<section class="card card-flush" data-searchable-list aria-label="All {{template "list_name"}}">
  {{template "list_search"}}
  <table class="table table-long table-records table-cards">
    <thead>
      <tr>
        <th scope="col" data-sort-key="name">{{template "list_column"}}</th>
        <th scope="col" data-sort-key="teacher-count"{{template "teachers_column" "num"}}>Teachers</th>
        <th scope="col"{{template "teachers_column" ""}}>Who teaches it</th>
      </tr>
    </thead>
    <tbody class="list">
      {{range . -}}
      <tr data-name="{{.Name}}" data-teacher-count="{{len .Teachers}}"
          data-teachers="{{range $i, $t := .Teachers}}{{if $i}} {{end}}{{$t.Surname}} {{$t.Name}}{{end}}">
        <td><a href="/{{template "list_name"}}/{{.ID}}">{{.ShownName}}</a></td>
        <td{{template "teachers_column" "num"}} data-label="Teachers">{{len .Teachers}}</td>
        <td{{template "teachers_column" ""}} data-label="Who teaches it">{{template "taught_teachers" .}}</td>
      </tr>
      {{end -}}
    </tbody>
  </table>
  {{template "list_no_match"}}
</section>
{{- else -}}
<section class="card empty-state" aria-labelledby="no-{{template "list_name"}}">
  <h2 id="no-{{template "list_name"}}">No {{template "list_name"}} yet</h2>
  <p>Add {{template "list_name"}} one by one with <a href="/{{template "list_name"}}/add">Add {{template "list_one"}}</a>, or import the list of
    {{template "list_name"}} that the timetable tool exports: a CSV file with the column <code>NOME</code>
    (the {{template "list_one"}}'s name), below.</p>
</section>
{{- end}}
{{- end}}

{{define "taught_teachers" -}}
{{range .Teachers}}<a class="chip" href="/teachers/{{.ID}}">{{.FullName}}</a> {{else}}<span class="muted">–</span>{{end}}
{{- end}}

{{define "teachers_column"}}{{with .}} class="{{.}}"{{end}}{{end}}
