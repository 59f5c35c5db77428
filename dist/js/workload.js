// The workload overview: a bar chart of the teachers' hours, drawn by Chart.js (loaded
// by the page as a classic script) from the rows of the table beside it, which stays
// the page's own record of the figures. Without Chart.js the table is all there is.
import { markCurrentNavigation } from './zeltra.js';

markCurrentNavigation();

const colours = {
  over: '#b3261e',
  under: '#c98a00',
  full: '#2f7d4a',
  none: '#5d6877',
  contract: '#b8c0cc',
};
const statusNames = {
  over: 'Current hours, over',
  under: 'Current hours, under',
  full: 'Current hours, on contract',
  none: 'Current hours, no contract hours',
};
const noContractText = 'no contract hours';

// Room for one teacher's two bars, and for the axes and the legend.
const rowHeight = 30;
const frameHeight = 90;
const maxLabel = 28;

// A teacher without contract hours has no contract bar to set the current one
// against: the words "no contract hours" stand where that bar would be.
const noContractLabels = {
  id: 'noContractLabels',
  afterDatasetsDraw(chart, args, options) {
    const current = chart.getDatasetMeta(0).data;
    const { ctx, chartArea } = chart;
    ctx.save();
    ctx.font = `600 11px ${getComputedStyle(chart.canvas).fontFamily}`;
    ctx.textBaseline = 'middle';
    ctx.textAlign = 'left';
    ctx.fillStyle = colours.none;
    options.rows.forEach((row, i) => {
      if (row.status !== 'none' || !current[i]) return;
      const { y, base, height } = current[i];
      if (base + 4 + ctx.measureText(noContractText).width > chartArea.right) return;
      ctx.fillText(noContractText, base + 4, y + height);
    });
    ctx.restore();
  },
};

function drawChart(figure, table) {
  if (typeof window.Chart !== 'function') return;
  const rows = [...table.tBodies[0].rows].map((row) => ({
    label: row.dataset.label,
    hours: Number(row.dataset.hours),
    current: Number(row.dataset.currHours),
    status: row.dataset.status,
  }));
  if (rows.length === 0) return;
  const box = figure.querySelector('[data-chart-box]');
  box.style.height = `${frameHeight + rowHeight * rows.length}px`;
  figure.hidden = false;
  const statuses = ['over', 'under', 'full'];
  if (rows.some((r) => r.status === 'none')) statuses.push('none');
  new window.Chart(box.querySelector('canvas'), {
    type: 'bar',
    plugins: [noContractLabels],
    data: {
      labels: rows.map((r) => r.label),
      datasets: [
        {
          label: 'Current hours',
          data: rows.map((r) => r.current),
          backgroundColor: rows.map((r) => colours[r.status] ?? colours.full),
        },
        {
          label: 'Contract hours',
          data: rows.map((r) => (r.status === 'none' ? null : r.hours)),
          backgroundColor: colours.contract,
        },
      ],
    },
    options: {
      indexAxis: 'y',
      responsive: true,
      maintainAspectRatio: false,
      // Drawn at once: a growing bar tells nothing, and resizes would replay it.
      animation: false,
      scales: {
        x: { beginAtZero: true, position: 'top', title: { display: true, text: 'Hours a week' } },
        y: {
          ticks: {
            autoSkip: false,
            // A long name would squeeze the bars; the table beside has it whole.
            callback(value) {
              const label = this.getLabelForValue(value);
              return label.length > maxLabel ? `${label.slice(0, maxLabel - 1)}…` : label;
            },
          },
        },
      },
      plugins: {
        noContractLabels: { rows },
        legend: {
          position: 'top',
          labels: {
            // One entry per colour of the current hours, then the contract's; the one
            // of no contract hours only when a teacher has none.
            generateLabels: () => [
              ...statuses.map((status) => ({
                text: statusNames[status], fillStyle: colours[status], strokeStyle: colours[status],
                lineWidth: 0, datasetIndex: 0,
              })),
              { text: 'Contract hours', fillStyle: colours.contract, strokeStyle: colours.contract,
                lineWidth: 0, datasetIndex: 1 },
            ],
          },
          onClick: () => {},
        },
        tooltip: {
          callbacks: {
            afterBody: (items) => {
              const row = rows[items[0].dataIndex];
              if (row.status === 'none') return 'No contract hours';
              const gap = row.current - row.hours;
              return gap === 0 ? 'On contract' : `${gap > 0 ? 'Over' : 'Under'} by ${Math.abs(gap)} h`;
            },
          },
        },
      },
    },
  });
}

const figure = document.querySelector('[data-workload-chart]');
const table = document.querySelector('[data-workload-table]');
if (figure && table) drawChart(figure, table);
