// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';
import ConflictResolver from './ConflictResolver.svelte';
import { resultRows } from './resolver.svelte';
import type { ConflictVersionsRecord, KeptSide } from './views.svelte';

afterEach(cleanup);

const text = (element: Element) => element.textContent?.replace(/\s+/g, ' ').trim() ?? '';

function show(versions: ConflictVersionsRecord, busy = false) {
  const saves: [string | null, KeptSide | null][] = [];
  const view = render(ConflictResolver, {
    path: 'notes/a.md',
    versions,
    host: 'git.example.org',
    busy,
    onSave: (content: string | null, side: KeptSide | null) => saves.push([content, side]),
  });
  const save = () => screen.queryByRole('button', { name: /Save the result and mark resolved|Saving…/ }) as HTMLButtonElement;
  return { ...view, saves, save };
}

describe('the conflict resolver', () => {
  it('with two conflicts waits for both decisions, marks the chosen card and saves the merged file', async () => {
    const { container, saves, save } = show({
      base: 'Intro\n\nOne\n\nMiddle\n\nTwo\n',
      ours: 'Intro\n\nOne (mine)\n\nMiddle\n\nTwo (mine)\n',
      theirs: 'Intro\n\nOne (theirs)\n\nMiddle\n\nTwo (theirs)\n',
    });
    expect(text(container)).toContain('2 paragraphs changed in both places');
    expect(text(container)).toContain('Everything else in notes/a.md merged on its own.');
    expect(text(container)).toContain('1 of 2');
    expect(text(container)).toContain('0 of 2 decided');
    expect(save().disabled).toBe(true);

    await fireEvent.click(screen.getAllByRole('button', { name: 'Keep theirs' })[0]);
    expect(text(container)).toContain('1 of 2 decided');
    expect(container.querySelectorAll('.card.chosen')).toHaveLength(1);
    expect(save().disabled).toBe(true);

    await fireEvent.click(screen.getAllByRole('button', { name: 'Keep both' })[1]);
    const results = screen.getAllByLabelText('Result') as HTMLTextAreaElement[];
    expect(results[1].value).toBe('Two (mine)\n\nTwo (theirs)');
    expect(results[1].rows).toBe(4);
    expect(save().disabled).toBe(false);
    await fireEvent.click(save());
    expect(saves).toEqual([['Intro\n\nOne (theirs)\n\nMiddle\n\nTwo (mine)\n\nTwo (theirs)\n', null]]);
  });

  it('takes a typed Result, and an emptied one drops the paragraph', async () => {
    const { saves, save } = show({ base: 'A\n\nB\n', ours: 'A\n\nB1\n', theirs: 'A\n\nB2\n' });
    expect(screen.getByRole('heading').textContent).toBe('This paragraph changed in both places');
    const result = screen.getByLabelText('Result') as HTMLTextAreaElement;
    expect(result.placeholder).toBe('Pick a version above, or type the paragraph you want here.');
    await fireEvent.input(result, { target: { value: 'B, rewritten' } });
    await fireEvent.click(save());
    await fireEvent.input(result, { target: { value: '' } });
    await fireEvent.click(save());
    expect(saves.map(([content]) => content)).toEqual(['A\n\nB, rewritten\n', 'A\n']);
  });

  it('with changes that fit together has nothing to decide and can save at once', () => {
    const { container, save } = show({ base: 'A\n\nM\n\nB\n', ours: 'A1\n\nM\n\nB\n', theirs: 'A\n\nM\n\nB1\n' });
    expect(text(container)).toContain('0 paragraphs changed in both places');
    expect(text(container)).toContain('Both sides changed this file in ways that fit together; save the merged result to resolve it.');
    expect(save().disabled).toBe(false);
  });

  it('says which side deleted the file and shows its side as removed', () => {
    const { container } = show({ base: 'A\n', ours: null, theirs: 'A changed\n' });
    expect(text(container)).toContain('You deleted this file; git.example.org changed it.');
    expect(text(container)).toContain('(removed)');
    cleanup();
    const other = show({ base: 'A\n', ours: 'A mine\n', theirs: null });
    expect(text(other.container)).toContain('git.example.org deleted this file; you changed it.');
  });

  it('reads "Saving…" and refuses a second save while busy', () => {
    const { save } = show({ base: 'A\n', ours: 'A1\n', theirs: 'A\n' }, true);
    expect(save().textContent).toBe('Saving…');
    expect(save().disabled).toBe(true);
  });

  it('offers only to keep one side whole when a side is not text', async () => {
    const { container, saves } = show({
      base: null,
      ours: null,
      theirs: 'text\n',
      kinds: { base: 'absent', ours: 'binary', theirs: 'text' },
    });
    expect(text(container)).toContain("notes/a.md isn't text on both sides");
    expect(screen.queryByLabelText('Result')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Keep theirs' }));
    await tick();
    expect(saves).toEqual([[null, 'theirs']]);
  });

  it('sizes the Result field between 3 and 12 rows', () => {
    expect([null, 'a', 'a\nb\nc', 'x\n'.repeat(30)].map(resultRows)).toEqual([3, 3, 4, 12]);
  });
});
