// The searchable pickers: tom-select over a <select>, loaded when a page first needs
// one. The <select> stays and holds the choice that the form posts; without the
// script it works as a plain one.

// Makes `select` a searchable picker and resolves to it. Every picker lists all its
// options and shows the <select>'s data-placeholder (tom-select reads it); `options`
// are tom-select's settings that differ from one picker to the next.
export async function enablePicker(select, options = {}) {
  const { default: TomSelect } = await import('/vendor/tom-select/tom-select.complete.js');
  const picker = new TomSelect(select, { maxOptions: null, ...options });
  // The picker stands in for the <select>, which stays only to hold the choice.
  select.setAttribute('aria-hidden', 'true');
  return picker;
}
