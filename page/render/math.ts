// Formula rendering entry point. Typesetting is not part of this build yet, so
// every formula answers an error and its source stays on the page.

/** Sanitised HTML, or the reason the formula was not drawn. */
export type FormulaResult = string | { error: string };

export async function renderFormula(_tex: string, _display: boolean): Promise<FormulaResult> {
  return { error: 'Formulas are not typeset in this version of Mirn.' };
}
