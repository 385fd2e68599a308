// The Format and Insert commands, task toggling and section folding, over the
// editor's state; each returns the focus to the editor.

import type { EditorState, TransactionSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { CommandId } from '../base/command-ids';
import type { Command } from '../base/shortcuts';
import {
  blockKindAt,
  CALLOUT_TYPES,
  codeBlock,
  hardWrap,
  insertBlock,
  insertCallout,
  insertDate,
  setBlockKind,
  taskAt,
  toggleTask,
  topParagraphAt,
  type BlockKind,
} from './blocks';
import { footnoteCommand } from './footnote-edit';
import { foldSection, hasFolds, hasSectionAt, sectionFolding, unfoldAll, unfoldSection } from './fold';
import { inlineState, pendingFormats, toggleInline, type InlineKind } from './format';
import { linkAt } from './link-dialog';
import type { MirnEditor } from './setup';

export interface EditingHost {
  readonly view: EditorView;
  canEdit(): boolean;
  currentMode(): 'write' | 'read' | 'source';
  openLinkDialog(): void;
  now?(): Date;
}

const INLINE_COMMANDS: [InlineKind, CommandId, string, string?][] = [
  ['strong', 'format.strong', 'Bold', 'Ctrl+B'],
  ['em', 'format.em', 'Italic', 'Ctrl+I'],
  ['underline', 'format.underline', 'Underline', 'Ctrl+U'],
  ['strike', 'format.strike', 'Strikethrough'],
  ['highlight', 'format.highlight', 'Highlight'],
  ['code', 'format.code', 'Inline Code'],
];

const BLOCK_COMMANDS: [BlockKind, CommandId, string, string | undefined, string, string?][] = [
  ['paragraph', 'format.paragraph', 'Body', 'Ctrl+Alt+0', 'para'],
  ['h1', 'format.h1', 'Heading 1', 'Ctrl+Alt+1', 'para'],
  ['h2', 'format.h2', 'Heading 2', 'Ctrl+Alt+2', 'para'],
  ['h3', 'format.h3', 'Heading 3', 'Ctrl+Alt+3', 'para'],
  ['h4', 'format.h4', 'Heading 4', 'Ctrl+Alt+4', 'para', 'More Headings'],
  ['h5', 'format.h5', 'Heading 5', 'Ctrl+Alt+5', 'para', 'More Headings'],
  ['h6', 'format.h6', 'Heading 6', 'Ctrl+Alt+6', 'para', 'More Headings'],
  ['bullet', 'format.bullet', 'Bulleted List', 'Ctrl+Shift+8', 'block'],
  ['number', 'format.number', 'Numbered List', 'Ctrl+Shift+7', 'block'],
  ['task', 'format.task', 'Task', 'Ctrl+Shift+9', 'block'],
  ['quote', 'format.quote', 'Quote', undefined, 'block'],
];

const CALLOUT_LABELS = ['Note', 'Tip', 'Important', 'Warning', 'Caution'];

/** The inline mark a command sets, or nothing for any other command. */
export function inlineKindOf(id: string): InlineKind | undefined {
  return INLINE_COMMANDS.find((row) => row[1] === id)?.[0];
}

export function editingCommands(host: EditingHost): Command[] {
  const { view } = host;
  const editable = () => host.canEdit();
  const act = (make: (state: EditorState) => TransactionSpec | null) => () => {
    const edit = make(view.state);
    if (edit) view.dispatch(edit);
    view.focus();
  };
  const keys = (key?: string) => (key ? [key] : undefined);

  const blocks: Command[] = BLOCK_COMMANDS.map(([kind, id, label, key, section, submenu]) => ({
    id,
    label,
    menu: 'format',
    section,
    ...(submenu ? { submenu } : {}),
    keys: keys(key),
    enabled: editable,
    checked: () => blockKindAt(view.state) === kind,
    run: act((state) => setBlockKind(state, kind)),
  }));
  const inline: Command[] = INLINE_COMMANDS.map(([kind, id, label, key]) => ({
    id,
    label,
    menu: 'format',
    section: 'inline',
    keys: keys(key),
    enabled: editable,
    checked: () => inlineState(view.state, kind) === 'on',
    mixed: () => inlineState(view.state, kind) === 'mixed',
    run: act((state) => toggleInline(state, kind, { source: host.currentMode() === 'source' })),
  }));
  const onTask = () => editable() && taskAt(view.state) !== null;
  const inSection = () => hasSectionAt(view.state, view.state.selection.main.head);
  const folded = () => editable() && hasFolds(view.state);

  return [
    ...blocks,
    {
      id: 'format.codeBlock',
      label: 'Code Block',
      menu: 'format',
      section: 'block',
      keys: ['Ctrl+Alt+C'],
      enabled: editable,
      run: act(codeBlock),
    },
    ...inline,
    {
      id: 'format.hardWrap',
      label: 'Hard Wrap Paragraph at 80 Columns',
      menu: 'format',
      section: 'wrap',
      enabled: () => editable() && topParagraphAt(view.state, view.state.selection.main.head) !== null,
      run: act(hardWrap),
    },
    {
      id: 'format.toggleTask',
      label: () => (taskAt(view.state)?.checked ? 'Mark as Not Done' : 'Mark as Done'),
      menu: 'format',
      section: 'block',
      keys: ['Ctrl+Enter'],
      enabled: onTask,
      when: onTask,
      run: act(toggleTask),
    },
    {
      id: 'insert.link',
      label: 'Link…',
      menu: 'insert',
      section: 'link',
      keys: ['Ctrl+K'],
      enabled: editable,
      checked: () => host.currentMode() !== 'read' && linkAt(view.state) !== null,
      run: () => host.openLinkDialog(),
    },
    {
      id: 'insert.divider',
      label: 'Divider',
      menu: 'insert',
      section: 'block',
      enabled: editable,
      run: act((state) => insertBlock(state, '---', 3)),
    },
    ...CALLOUT_TYPES.map((type, i): Command => ({
      id: `insert.callout.${type}`,
      label: CALLOUT_LABELS[i],
      menu: 'insert',
      section: 'callout',
      submenu: 'Callout',
      enabled: editable,
      run: act((state) => insertCallout(state, type)),
    })),
    {
      id: 'insert.date',
      label: "Today's Date",
      menu: 'insert',
      section: 'date',
      enabled: editable,
      run: act((state) => insertDate(state, host.now?.() ?? new Date())),
    },
    {
      id: 'insert.footnote',
      label: 'Footnote',
      menu: 'insert',
      section: 'block',
      keys: ['Ctrl+Alt+N'],
      enabled: editable,
      run: act(footnoteCommand),
    },
    {
      id: 'view.foldSection',
      label: 'Fold Section',
      menu: 'view',
      section: 'fold',
      keys: ['Ctrl+Alt+['],
      enabled: () => editable() && inSection(),
      run: act(foldSection),
    },
    {
      id: 'view.unfoldSection',
      label: 'Unfold Section',
      menu: 'view',
      section: 'fold',
      keys: ['Ctrl+Alt+]'],
      enabled: folded,
      run: act(unfoldSection),
    },
    {
      id: 'view.unfoldAll',
      label: 'Unfold All',
      menu: 'view',
      section: 'fold',
      keys: ['Ctrl+Alt+Shift+]'],
      enabled: folded,
      run: act(unfoldAll),
    },
  ];
}

/** The editor extensions the commands need: pending formats in Write, folding in Write and Source. */
export function installEditingExtensions(editor: MirnEditor): void {
  editor.addWriteModeTools(pendingFormats);
  editor.registerModeExtension('writing.fold', () => sectionFolding, ['write', 'source']);
}
