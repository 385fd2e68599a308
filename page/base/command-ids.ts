// Every command the page knows, by id, in the order they take in menus and
// for shared shortcuts. Menus, bars, keys and the slash menu name commands
// by these ids alone.

/**
 * The registration groups, in order. Their ids hold these places whenever
 * they register, so which command wins a shared shortcut, and the order
 * inside menu sections, do not depend on when a module happens to register.
 * Laid out by hand: a row of related ids reads better than one id a line.
 */
// prettier-ignore
export const COMMAND_GROUPS = [
  [
    'file.open', 'file.save', 'file.saveAs',
    'edit.undo', 'edit.redo', 'edit.copyMarkdown', 'edit.selectAll', 'edit.find',
    'format.paragraph', 'format.h1', 'format.h2', 'format.h3', 'format.h4', 'format.h5', 'format.h6',
    'format.bullet', 'format.number', 'format.task', 'format.quote', 'format.codeBlock',
    'format.strong', 'format.em', 'format.underline', 'format.strike', 'format.highlight', 'format.code',
    'insert.link', 'insert.divider', 'insert.table',
    'insert.callout.note', 'insert.callout.tip', 'insert.callout.important', 'insert.callout.warning', 'insert.callout.caution',
    'insert.date',
    'view.write', 'view.read', 'view.source', 'view.showSyntax', 'view.formatBar',
    'view.page.paper', 'view.page.white', 'view.page.grey', 'view.page.black',
    'view.typeLarger', 'view.typeSmaller', 'view.typeDefault',
  ],
  [
    'view.focus', 'view.exitFocus', 'view.focusFullScreen', 'view.outline', 'view.writingGoal',
    'view.writingAids', 'view.checkSpelling', 'app.settings', 'view.dim', 'view.typewriter', 'view.book',
  ],
  ['file.new', 'file.newWindow', 'file.close', 'file.quit', 'help.shortcuts', 'help.about', 'file.print', 'file.recent.clear', 'file.versions'],
  [
    'format.table.rowAbove', 'format.table.rowBelow', 'format.table.colLeft', 'format.table.colRight',
    'format.table.deleteRow', 'format.table.deleteCol', 'format.table.rowUp', 'format.table.rowDown',
    'format.table.colLeftMove', 'format.table.colRightMove',
    'format.table.alignLeft', 'format.table.alignCenter', 'format.table.alignRight',
    'format.hardWrap', 'format.toggleTask', 'insert.footnote', 'edit.pasteMarkdown',
    'view.foldSection', 'view.unfoldSection', 'view.unfoldAll',
  ],
  ['file.exportPdf', 'file.exportHtml', 'edit.copyRich'],
] as const;

/** The spelling languages' radio items, one for each installed dictionary. */
export type SpellingLanguageId = `view.spelling.${string}`;

/** Every command's id: a name not listed above, nor a spelling language's, is no command. */
export type CommandId = (typeof COMMAND_GROUPS)[number][number] | SpellingLanguageId;
