{{define "title"}}Subjects{{end}}

{{define "content" -}}
<div class="page-header">
  <div>
    <h1>Subjects</h1>
    <p class="muted page-subtitle" data-count aria-live="polite">{{len .Subjects}} {{if eq (len .Subjects) 1}}subject{{else}}subjects{{end}}</p>
  </div>
  <div class="actions">
    <a class="button" href="/subjects/add">Add subject</a>
    <a class="button button-secondary" href="/export/subjects.csv" download>Export CSV</a>
    <a class="button button-secondary" href="/export/subjects.csv?for=spreadsheets" download>CSV for spreadsheets</a>
    <a class="button button-secondary" href="#import-subjects">Import CSV</a>
  </div>
</div>

{{if .Subjects -}}
<section class="card card-flush" data-searchable-list aria-label="All subjects">
  <div class="list-tools" data-list-tools hidden>
    <label class="search">
      <span class="search-label">Search subjects</span>
      <input type="search" data-search autocomplete="off" placeholder="Subject or teacher">
    </label>
  </div>
  <table class="table table-long table-records table-cards">
    <thead>
      <tr>
        <th scope="col" data-sort-key="name">Subject</th>
        <th scope="col" data-sort-key="teacher-count" class="num teachers-column">Teachers</th>
        <th scope="col" class="teachers-column">Who teaches it</th>
      </tr>
    </thead>
    <tbody class="list">
      {{range .Subjects -}}
      <tr data-name="{{.Name}}" data-teacher-count="{{len .Teachers}}"
          data-teachers="{{range $i, $t := .Teachers}}{{if $i}} {{end}}{{$t.Surname}} {{$t.Name}}{{end}}">
        <td><a href="/subjects/{{.ID}}">{{.ShownName}}</a></td>
        <td class="num teachers-column" data-label="Teachers">{{len .Teachers}}</td>
        <td class="teachers-column" data-label="Who teaches it">{{range .Teachers}}<a class="chip" href="/teachers/{{.ID}}">{{.FullName}}</a> {{else}}<span class="muted">–</span>{{end}}</td>
      </tr>
      {{end -}}
    </tbody>
  </table>
  <p class="empty" data-no-match hidden>No subject matches the search.</p>
</section>
{{- else -}}
<section class="card empty-state" aria-labelledby="no-subjects">
  <h2 id="no-subjects">No subjects yet</h2>
  <p>Add subjects one by one with <a href="/subjects/add">Add subject</a>, or import the list of
    subjects that the timetable tool exports: a CSV file with the column <code>NOME</code>
    (the subject's name), below.</p>
</section>
{{- end}}

{{template "import_form" "subjects"}}
{{- end}}

{{define "scripts" -}}
<script src="/vendor/list.js/list.min.js" defer></script>
<script type="module" src="/js/subjects.js"></script>
<script type="module" src="/js/imports.js"></script>
{{- end}}
