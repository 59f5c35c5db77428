{{define "title"}}Classes{{end}}

{{define "content" -}}
<div class="page-header">
  <div>
    <h1>Classes</h1>
    <p class="muted page-subtitle" data-count aria-live="polite">{{len .Classes}} {{if eq (len .Classes) 1}}class{{else}}classes{{end}}</p>
  </div>
  <div class="actions">
    <a class="button" href="/classes/add">Add class</a>
    <a class="button button-secondary" href="/export/classes.csv" download>Export CSV</a>
    <a class="button button-secondary" href="/export/classes.csv?for=spreadsheets" download>CSV for spreadsheets</a>
    <a class="button button-secondary" href="#import-classes">Import CSV</a>
  </div>
</div>

{{if .Classes -}}
<section class="card card-flush" data-searchable-list aria-label="All classes">
  <div class="list-tools" data-list-tools hidden>
    <label class="search">
      <span class="search-label">Search classes</span>
      <input type="search" data-search autocomplete="off" placeholder="Class or teacher">
    </label>
  </div>
  <table class="table table-long table-records table-cards">
    <thead>
      <tr>
        <th scope="col" data-sort-key="name">Class</th>
        <th scope="col" data-sort-key="teacher-count" class="num">Teachers</th>
        <th scope="col">Who teaches it</th>
      </tr>
    </thead>
    <tbody class="list">
      {{range .Classes -}}
      {{$c := .}}
      <tr data-name="{{.Name}}" data-teacher-count="{{len .Teachers}}"
          data-teachers="{{range $i, $t := .Teachers}}{{if $i}} {{end}}{{$t.Surname}} {{$t.Name}}{{end}}">
        <td><a href="/classes/{{.ID}}">{{.ShownName}}</a></td>
        <td class="num" data-label="Teachers">{{len .Teachers}}</td>
        <td data-label="Who teaches it">{{range .Teachers}}<a class="chip" href="/teachers/{{.ID}}">{{.FullName}}
          {{- if eq .ID $c.CoordinatorID}} <span class="chip-role">coordinator</span>{{end}}
          {{- if eq .ID $c.MinuterID}} <span class="chip-role">minutes</span>{{end}}</a> {{else}}<span class="muted">–</span>{{end}}</td>
      </tr>
      {{end -}}
    </tbody>
  </table>
  <p class="empty" data-no-match hidden>No class matches the search.</p>
</section>
{{- else -}}
<section class="card empty-state" aria-labelledby="no-classes">
  <h2 id="no-classes">No classes yet</h2>
  <p>Add classes one by one with <a href="/classes/add">Add class</a>, or import the list of
    classes that the timetable tool exports: a CSV file with the column <code>NOME</code>
    (the class's name), below.</p>
</section>
{{- end}}

{{template "import_form" "classes"}}
{{- end}}

{{define "scripts" -}}
<script src="/vendor/list.js/list.min.js" defer></script>
<script type="module" src="/js/classes.js"></script>
<script type="module" src="/js/imports.js"></script>
{{- end}}
