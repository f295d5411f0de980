// The exact texts that the equation numbering reports and that typesetting shows in place of an
// equation. Code and tests both use these.

/** Problems of the equation numbering. */
export const equationProblems = {
  labelReused: (label: string) => `the label "${label}" is used on more than one equation`,
  labelWithoutNumber: (label: string) =>
    `"${label}" labels an equation that has no number to refer to (it is marked \\notag, or in a starred environment without a \\tag)`,
  rowLabels: (labels: string[]) =>
    `one row has ${labels.length} labels (${labels.join(', ')}); put one \\label on each row`,
  equationLabels: (labels: string[]) =>
    `one equation has ${labels.length} labels (${labels.join(', ')}); give each numbered equation its own $$...$$ block, or use align for one per row`,
  unknownLabel: (label: string) => `no equation is labeled "${label}"`,
};

/** Messages of a failed typesetting, shown in place of the equation. */
export const typesettingErrors = {
  load: 'could not load the MathJax equation renderer',
  macros: (detail: string) =>
    detail ? `error in the document's macro definitions: ${detail}` : "error in the document's macro definitions",
  noSvg: (tex: string) => `could not render equation: ${tex}`,
  tex: (detail: string, tex: string) => (detail ? `${detail} in \`${tex}\`` : `invalid LaTeX: \`${tex}\``),
  textFallback: (tex: string) => `could not render \`${tex}\` as a picture — check the LaTeX for a typo`,
  numberSize: (number: string, tex: string) => `could not measure the number ${number} of \`${tex}\``,
  rowCount: (tex: string, found: number, expected: number) =>
    `could not line the equation numbers up with the rows of \`${tex}\` (found ${found} rows, expected ${expected})`,
  other: (detail: string) => `equation error: ${detail}`,
};
