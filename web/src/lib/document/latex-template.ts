// The text of a new LaTeX document: an article with the packages that the preview understands,
// an abstract, two sections and an empty bibliography.

export const newLatexTemplate = [
  '\\documentclass{article}',
  '\\usepackage{amsmath,amssymb,amsthm}',
  '\\usepackage{graphicx}',
  '\\usepackage[hidelinks]{hyperref}',
  '',
  '\\newtheorem{theorem}{Theorem}',
  '',
  '\\title{Untitled}',
  '\\author{}',
  '\\date{}',
  '',
  '\\begin{document}',
  '\\maketitle',
  '',
  '\\begin{abstract}',
  '',
  '\\end{abstract}',
  '',
  '\\section{Introduction}',
  '',
  '',
  '\\section{Conclusion}',
  '',
  '',
  '\\begin{thebibliography}{99}',
  '',
  '\\end{thebibliography}',
  '',
  '\\end{document}',
  '',
].join('\n');

/** Where writing starts in the template: the start of the line after the introduction's heading. */
export const latexTemplateStart = newLatexTemplate.indexOf('\\section{Introduction}\n') + '\\section{Introduction}\n'.length;
