{{/*
  Parts that several pages show. "workload": a teacher's current hours against the
  contract's, as a bar and in words, marked when over or under; a teacher without
  contract hours has no bar, only the current hours, marked so.
*/}}
{{define "workload" -}}
{{- $status := .WorkloadStatus -}}
<div class="workload workload-{{$status}}">
  {{- if eq $status "none"}}
  <span class="workload-text">{{.CurrHours}} h</span> <span class="badge badge-none">no contract hours</span>
  {{- else}}
  <meter min="0" max="{{if gt .Hours 0}}{{.Hours}}{{else}}1{{end}}" value="{{.CurrHours}}"
         aria-label="Workload: {{.CurrHours}} of {{.Hours}} hours"></meter>
  <span class="workload-text">{{.CurrHours}} / {{.Hours}} h</span>
  {{- if eq $status "over"}} <span class="badge badge-over">over</span>
  {{- else if eq $status "under"}} <span class="badge badge-under">under</span>{{end}}
  {{- end}}
</div>
{{- end}}
