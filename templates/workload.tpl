{{define "title"}}Workload{{end}}

{{define "content" -}}
<div class="page-header">
  <div>
    <h1>Workload</h1>
    <p class="muted page-subtitle">Each teacher's current hours, summed from the activities, against the contract's.</p>
  </div>
  <div class="actions">
    <a class="button button-secondary" href="/export/teachers.csv" download>Export teachers (CSV)</a>
    <a class="button button-secondary" href="/export/teachers.csv?for=spreadsheets" download>Teachers for spreadsheets</a>
  </div>
</div>

<ul class="stats" aria-label="Workload in figures">
  <li><div class="stat"><span class="stat-number">{{len .Teachers}}</span> <span class="stat-label">{{if eq (len .Teachers) 1}}teacher{{else}}teachers{{end}}</span></div></li>
  <li><div class="stat stat-over"><span class="stat-number">{{.NumOver}}</span> <span class="stat-label">over contract</span></div></li>
  <li><div class="stat stat-under"><span class="stat-number">{{.NumUnder}}</span> <span class="stat-label">under contract</span></div></li>
  <li><div class="stat stat-none"><span class="stat-number">{{.NumNoContractHours}}</span> <span class="stat-label">without contract hours</span></div></li>
  <li><div class="stat"><span class="stat-number">{{.CurrentHours}}</span> <span class="stat-label">hours assigned</span></div></li>
  <li><div class="stat"><span class="stat-number">{{.ContractHours}}</span> <span class="stat-label">hours by contract</span></div></li>
</ul>

<section class="card" aria-labelledby="attention-heading">
  <h2 id="attention-heading">Needs attention</h2>
  <div class="attention">
    <div aria-labelledby="idle-heading" role="group">
      <h3 id="idle-heading">Teachers without activities <span class="count">{{len .TeachersWithoutActivities}}</span></h3>
      {{if .TeachersWithoutActivities -}}
      <ul class="attention-list">
        {{- range .TeachersWithoutActivities}}
        <li><a href="/teachers/{{.ID}}">{{.FullName}}</a> <span class="muted">{{.Hours}} h by contract</span></li>
        {{- end}}
      </ul>
      {{- else}}<p class="empty">None: every teacher has an activity.</p>{{end}}
    </div>
    <div aria-labelledby="no-contract-heading" role="group">
      <h3 id="no-contract-heading">Teachers without contract hours <span class="count">{{len .TeachersWithoutContractHours}}</span></h3>
      {{if .TeachersWithoutContractHours -}}
      <ul class="attention-list">
        {{- range .TeachersWithoutContractHours}}
        <li><a href="/teachers/{{.ID}}/update">{{.FullName}}</a> <span class="muted">{{.CurrHours}} h assigned</span></li>
        {{- end}}
      </ul>
      {{- else}}<p class="empty">None: every teacher has contract hours.</p>{{end}}
    </div>
    <div aria-labelledby="uncoordinated-heading" role="group">
      <h3 id="uncoordinated-heading">Classes without a coordinator or minuter <span class="count">{{len .ClassesMissingARole}}</span></h3>
      {{if .ClassesMissingARole -}}
      <ul class="attention-list">
        {{- range .ClassesMissingARole}}
        <li><a href="/classes/{{.ID}}/update">{{.ShownName}}</a>
          {{- if .CoordinatorDeleted}} <span class="badge badge-deleted">coordinator deleted</span>{{else if .NoCoordinator}} <span class="muted">no coordinator</span>{{end}}
          {{- if .MinuterDeleted}} <span class="badge badge-deleted">minuter deleted</span>{{else if .NoMinuter}} <span class="muted">no minuter</span>{{end}}</li>
        {{- end}}
      </ul>
      {{- else}}<p class="empty">None: every class has its coordinator and minuter.</p>{{end}}
    </div>
    <div aria-labelledby="unassigned-heading" role="group">
      <h3 id="unassigned-heading">Activities without a teacher <span class="count">{{len .ActivitiesWithoutTeacher}}</span></h3>
      {{if .ActivitiesWithoutTeacher -}}
      <ul class="attention-list">
        {{- range .ActivitiesWithoutTeacher}}
        <li><a href="/activities/{{.ID}}/update">{{.Name}}</a> <span class="muted">{{.Hours}} h</span>
          {{- if .TeacherDeleted}} <span class="badge badge-deleted">teacher deleted</span>{{end}}</li>
        {{- end}}
      </ul>
      {{- else}}<p class="empty">None: every activity has its teacher.</p>{{end}}
    </div>
    {{- if .ActivitiesOfDeletedRecords}}
    <div aria-labelledby="orphaned-heading" role="group">
      <h3 id="orphaned-heading">Activities of a deleted class or subject <span class="count">{{len .ActivitiesOfDeletedRecords}}</span></h3>
      <ul class="attention-list">
        {{- range .ActivitiesOfDeletedRecords}}
        <li><a href="/activities/{{.ID}}/update">{{.Name}}</a> <span class="muted">{{.Hours}} h</span>
          {{- if .ClassDeleted}} <span class="badge badge-deleted">class deleted</span>{{end}}
          {{- if .SubjectDeleted}} <span class="badge badge-deleted">subject deleted</span>{{end}}</li>
        {{- end}}
      </ul>
    </div>
    {{- end}}
  </div>
</section>

<section aria-labelledby="teachers-heading">
  <h2 id="teachers-heading">Teachers' hours</h2>
  {{if .Teachers -}}
  <p class="hint">From the most over-assigned teacher to the most under-assigned, then those without contract hours. The gap is the current hours less the contract's.</p>
  <div class="workload-grid">
    <figure class="card workload-chart" data-workload-chart hidden>
      <figcaption class="visually-hidden">Bar chart of the figures in the table "Hours of each teacher"</figcaption>
      <div class="chart-box" data-chart-box>
        <canvas role="img" aria-label="Bar chart: each teacher's current hours next to the contract's. The table beside it holds the same figures."></canvas>
      </div>
    </figure>
    <div class="card card-flush">
      <div class="table-scroll" tabindex="0">
      <table class="table table-workload table-cards" data-workload-table>
        <caption class="visually-hidden">Hours of each teacher</caption>
        <thead>
          <tr>
            <th scope="col">Teacher</th>
            <th scope="col" class="num">Contract</th>
            <th scope="col" class="num">Current</th>
            <th scope="col" class="num">Gap</th>
            <th scope="col">Status</th>
          </tr>
        </thead>
        <tbody>
          {{- range .Teachers}}
          <tr data-label="{{.FullName}}" data-hours="{{.Hours}}" data-curr-hours="{{.CurrHours}}" data-status="{{.Status}}">
            <th scope="row"><a href="/teachers/{{.ID}}">{{.FullName}}</a></th><td class="num" data-label="Contract">{{.Hours}}</td><td class="num" data-label="Current">{{.CurrHours}}</td><td class="num" data-label="Gap">{{.GapText}}</td>
            <td data-label="Status">{{if eq .Status "over"}}<span class="badge badge-over">over</span>{{else if eq .Status "under"}}<span class="badge badge-under">under</span>{{else if eq .Status "none"}}<span class="badge badge-none">no contract hours</span>{{else}}<span class="badge badge-role">on contract</span>{{end}}</td></tr>
          {{- end}}
        </tbody>
      </table>
      </div>
    </div>
  </div>
  {{- else -}}
  <p class="empty card">No teachers yet. <a href="/teachers/add">Add a teacher</a> or import them on the <a href="/teachers">teacher list</a>.</p>
  {{- end}}
</section>

<div class="grid">
  <section class="card card-flush" aria-labelledby="classes-hours-heading">
    <h2 class="card-heading" id="classes-hours-heading">Hours per class</h2>
    {{if .Classes -}}
    <div class="table-scroll" tabindex="0">
    <table class="table">
      <thead>
        <tr><th scope="col">Class</th><th scope="col" class="num">Activities</th><th scope="col" class="num">Hours</th></tr>
      </thead>
      <tbody>
        {{- range .Classes}}
        <tr><th scope="row"><a href="/classes/{{.ID}}">{{.ShownName}}</a></th><td class="num">{{.Activities}}</td><td class="num">{{.Hours}}</td></tr>
        {{- end}}
      </tbody>
    </table>
    </div>
    {{- else}}<p class="empty card-heading">No classes yet.</p>{{end}}
  </section>
  <section class="card card-flush" aria-labelledby="subjects-hours-heading">
    <h2 class="card-heading" id="subjects-hours-heading">Hours per subject</h2>
    {{if .Subjects -}}
    <div class="table-scroll" tabindex="0">
    <table class="table">
      <thead>
        <tr><th scope="col">Subject</th><th scope="col" class="num">Activities</th><th scope="col" class="num">Hours</th></tr>
      </thead>
      <tbody>
        {{- range .Subjects}}
        <tr><th scope="row"><a href="/subjects/{{.ID}}">{{.ShownName}}</a></th><td class="num">{{.Activities}}</td><td class="num">{{.Hours}}</td></tr>
        {{- end}}
      </tbody>
    </table>
    </div>
    {{- else}}<p class="empty card-heading">No subjects yet.</p>{{end}}
  </section>
</div>
{{- end}}

{{define "scripts" -}}
<script src="/vendor/chart.js/chart.umd.min.js" defer></script>
<script type="module" src="/js/workload.js"></script>
{{- end}}
