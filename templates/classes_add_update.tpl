{{define "title"}}{{if .Update}}Change class {{.Class.ShownName}}{{else}}Add class{{end}}{{end}}

{{define "head" -}}
<link rel="stylesheet" href="/vendor/tom-select/tom-select.default.css">
{{- end}}

{{define "content" -}}
<nav class="breadcrumbs" aria-label="Breadcrumb"><a href="/classes">Classes</a> <span aria-hidden="true">›</span>
  {{if .Update}}<a href="/classes/{{.Class.ID}}">{{.Class.ShownName}}</a> <span aria-hidden="true">›</span> <span aria-current="page">Change</span>{{else}}<span aria-current="page">Add class</span>{{end}}</nav>
<div class="page-header">
  <h1>{{if .Update}}Change class {{.Class.ShownName}}{{else}}Add class{{end}}</h1>
</div>

<section class="card">
  <form class="form" method="post" action="{{.SubmitUrl}}" data-class-form>
    <div class="form-row">
      <label for="class-name">Name</label>
      <input id="class-name" name="Name" type="text" autocomplete="off" required
             pattern=".*\S.*" title="The name may not be spaces only"
             value="{{if .Update}}{{.Class.Name}}{{end}}">
    </div>
    <div class="form-row">
      <label for="class-coordinator">Coordinator</label>
      <select id="class-coordinator" name="coordinator_id" data-teacher-picker aria-describedby="class-coordinator-hint">
        <option value="0">none</option>
        {{- range .Teachers}}
        <option value="{{.ID}}"{{if $.Update}}{{if index $.SelectedCoordinator .ID}} selected{{end}}{{end}}>{{template "teacher_choice" .}}</option>
        {{- end}}
      </select>
      <span class="hint" id="class-coordinator-hint">The chosen teacher is also linked to the class.</span>
    </div>
    <div class="form-row">
      <label for="class-minuter">Takes the minutes</label>
      <select id="class-minuter" name="minuter_id" data-teacher-picker aria-describedby="class-minuter-hint">
        <option value="0">none</option>
        {{- range .Teachers}}
        <option value="{{.ID}}"{{if $.Update}}{{if index $.SelectedMinuter .ID}} selected{{end}}{{end}}>{{template "teacher_choice" .}}</option>
        {{- end}}
      </select>
      <span class="hint" id="class-minuter-hint">The teacher who writes the minutes of the class's meetings; also linked to the class.</span>
    </div>
    <div class="form-actions">
      <button class="button" type="submit">{{if .Update}}Save{{else}}Add class{{end}}</button>
      <a class="button button-secondary" href="{{if .Update}}/classes/{{.Class.ID}}{{else}}/classes{{end}}">Cancel</a>
    </div>
  </form>
</section>
{{- end}}

{{define "scripts" -}}
<script type="module" src="/js/classes.js"></script>
{{- end}}
