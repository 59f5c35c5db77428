{{define "title"}}Activities{{end}}
{{define "list_name"}}activities{{end}}
{{define "list_one"}}activity{{end}}
{{define "list_hint"}}Class, subject or teacher{{end}}

{{define "content" -}}
{{template "list_header" .Activities}}

{{if .Total -}}
<form class="card list-filters" method="get" action="/activities" aria-label="Filter activities">
  <div class="form-row">
    <label for="filter-class">Class</label>
    <select id="filter-class" name="class_id">
      <option value="">Any class</option>
      {{- range .AllClasses}}
      <option value="{{.ID}}"{{if index $.FilterClass .ID}} selected{{end}}>{{.ShownName}}</option>
      {{- end}}
    </select>
  </div>
  <div class="form-row">
    <label for="filter-subject">Subject</label>
    <select id="filter-subject" name="subject_id">
      <option value="">Any subject</option>
      {{- range .AllSubjects}}
      <option value="{{.ID}}"{{if index $.FilterSubject .ID}} selected{{end}}>{{.ShownName}}</option>
      {{- end}}
    </select>
  </div>
  <div class="form-row">
    <label for="filter-teacher">Teacher</label>
    <select id="filter-teacher" name="teacher_id">
      <option value="">Any teacher</option>
      <option value="0"{{if .WithoutTeacher}} selected{{end}}>Without a teacher</option>
      {{- range .AllTeachers}}
      <option value="{{.ID}}"{{if index $.FilterTeacher .ID}} selected{{end}}>{{.FullName}}</option>
      {{- end}}
    </select>
  </div>
  <div class="form-actions">
    <button class="button button-secondary" type="submit">Filter</button>
    {{- if .Filtered}} <a href="/activities">Show all {{.Total}}</a>{{end}}
  </div>
</form>
{{- end}}

{{if .Activities -}}
<section class="card card-flush" data-activity-list aria-label="All activities">
  {{template "list_search"}}
  <table class="table table-long table-activities table-cards">
    <thead>
      <tr>
        <th scope="col" data-sort-key="class">Class</th>
        <th scope="col" data-sort-key="subject">Subject</th>
        <th scope="col" data-sort-key="teacher">Teacher</th>
        <th scope="col" class="num" data-sort-key="hours">Hours</th>
        <th scope="col"><span class="visually-hidden">Actions</span></th>
      </tr>
    </thead>
    <tbody class="list">
      {{- /* One line per row: with 2,000 activities, indentation alone would be 200 kB. */}}
      {{- range .Activities}}
      <tr data-class="{{.Class.Name}}" data-subject="{{.Subject.Name}}" data-teacher="{{if .Teacher.ID}}{{.Teacher.Surname}} {{.Teacher.Name}}{{end}}" data-hours="{{.Hours}}">
        {{- if .Class.ID}}<td data-label="Class"><a href="/classes/{{.Class.ID}}">{{.Class.ShownName}}</a></td>{{else if .ClassID}}<td data-label="Class"><span class="badge badge-deleted">deleted class</span></td>{{else}}<td class="muted" data-label="Class">no class</td>{{end}}
        {{- if .Subject.ID}}<td data-label="Subject"><a href="/subjects/{{.Subject.ID}}">{{.Subject.ShownName}}</a></td>{{else if .SubjectID}}<td data-label="Subject"><span class="badge badge-deleted">deleted subject</span></td>{{else}}<td class="muted" data-label="Subject">no subject</td>{{end}}
        {{- if .Teacher.ID}}<td data-label="Teacher"><a href="/teachers/{{.Teacher.ID}}">{{.Teacher.FullName}}</a></td>{{else if .TeacherID}}<td data-label="Teacher"><span class="badge badge-deleted">deleted teacher</span></td>{{else}}<td class="muted" data-label="Teacher">no teacher</td>{{end -}}
        <td class="num" data-label="Hours">{{.Hours}}</td><td class="row-actions"><a class="button button-small button-secondary" href="/activities/{{.ID}}/update" aria-label="Change {{.Name}}">Change</a> <button class="button button-small button-danger" type="button" hidden data-delete-url="/activities/{{.ID}}/delete" data-delete-name="the activity {{.Name}}" aria-label="Delete {{.Name}}">Delete</button></td></tr>
      {{- end}}
    </tbody>
    <tfoot>
      <tr>
        <th scope="row" colspan="3">Total hours <span class="muted" data-total-scope></span></th>
        <td class="num" data-total-hours>{{.TotalHours}}</td>
        <td></td>
      </tr>
    </tfoot>
  </table>
  {{template "list_no_match"}}
</section>
{{- else if .Filtered -}}
<section class="card empty-state" aria-labelledby="no-activities">
  <h2 id="no-activities">No activity matches the filters</h2>
  <p><a href="/activities">Show all {{.Total}} activities</a>.</p>
</section>
{{- else -}}
<section class="card empty-state" aria-labelledby="no-activities">
  <h2 id="no-activities">No activities yet</h2>
  <p>An activity gives a teacher a class and a subject for some weekly hours; the teacher's
    classes, subjects and current hours follow from the activities.
    <a href="/activities/add">Add the first activity</a>, or import a list of them below.</p>
</section>
{{- end}}

{{template "import_form" "activities"}}
{{- end}}

{{define "scripts" -}}
<script src="/vendor/list.js/list.min.js" defer></script>
<script type="module" src="/js/activities.js"></script>
<script type="module" src="/js/imports.js"></script>
{{- end}}
