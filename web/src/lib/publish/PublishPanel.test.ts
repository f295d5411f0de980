// @vitest-environment jsdom
import { cleanup, fireEvent, render, within } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DocumentImageRegistry } from '../images/registry';
import PublishGroup from '../shell/frame/PublishGroup.svelte';
import type { PostFields } from '../shell/documents.svelte';
import { PublishGroups } from '../shell/publish-groups.svelte';
import type { PublishConnection } from '../shell/records';
import { Tab } from '../shell/tab.svelte';
import { PublishAccounts, type AccountCommands } from './accounts.svelte';
import { ActivePost } from './active-post.svelte';
import { activeDocumentImages } from './image-upload';
import MediumSettings from './MediumSettings.svelte';
import PublishPanel from './PublishPanel.svelte';
import { Publisher } from './publisher.svelte';
import SiteSettings from './SiteSettings.svelte';
import TagProbe from './testing/TagProbe.svelte';

// jsdom's files cannot be read as a whole; the web view's can.
Blob.prototype.arrayBuffer ??= function (this: Blob) {
  return new Promise<ArrayBuffer>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(this);
  });
};

const notConnected: PublishConnection = { connected: false, site: null, account: null };

function makeCommands(overrides: Partial<AccountCommands> = {}): AccountCommands {
  return {
    getTokenStatus: async () => ({ connected: false, masked: '' }),
    setToken: async () => null,
    deleteToken: async () => null,
    getPublishConnections: async () => ({ wordpress: notConnected, ghost: notConnected }),
    connectWordpress: async () => ({ connected: true, site: 'https://blog.example.com', account: 'Ada' }),
    connectGhost: async () => ({ connected: true, site: 'https://tides.example.com', account: null }),
    disconnectPlatform: async () => null,
    ...overrides,
  };
}

let tab: Tab;
let statuses: [string, string][];
let opened: string[];
let edits: PostFields[];

function setup(options: { commands?: Partial<AccountCommands>; tags?: boolean; grammar?: boolean } = {}) {
  const accounts = new PublishAccounts(makeCommands(options.commands), {
    showStatus: (kind, text) => statuses.push([kind, text]),
    clearBlockImageCache: () => {},
  });
  const docs = {
    get live() {
      return tab;
    },
    updatePostFields: (fields: PostFields) => {
      edits.push(fields);
      Object.assign(tab, fields);
    },
    currentPreviewMarkdown: () => tab.text,
    images: new DocumentImageRegistry(),
    imageRegistryGeneration: 0,
  };
  const images = docs.images;
  vi.spyOn(images, 'setCoverImage');
  const post = new ActivePost(docs);
  const publisher = new Publisher(
    {
      post: () => post.inputs(),
      images: () => activeDocumentImages(docs),
      isConnected: (platform) => accounts.isConnected(platform),
      commitBeforePublishing: async () => {},
      reloadStatistics: async () => {},
      showStatus: (kind, text) => statuses.push([kind, text]),
      statusText: () => statuses.at(-1)?.[1] ?? '',
    },
    {
      prepareEquationImages: async () => ({ map: new Map(), failures: [] }),
      prepareBlockImages: async () => ({ map: new Map(), failures: [] }),
      publishPost: async () => ({ url: 'https://medium.com/p/1', statisticsRecorded: false, statisticsWarning: null }),
    },
  );
  const groups = new PublishGroups();
  const grammarView = { component: PublishGroup, props: { key: 'grammar', name: 'Grammar · on-device', stateText: 'Off', open: false, ontoggle: () => {}, children: () => {} } };
  const view = render(PublishPanel, {
    publisher,
    accounts,
    post,
    groups,
    grammarGroup: () => (options.grammar ? (grammarView as never) : null),
    tagSuggestions: options.tags ? TagProbe : null,
    openSettings: (group: 'medium' | 'sites') => opened.push(group),
  });
  return { view, publisher, accounts, post, images, docs, groups };
}

const heads = (container: HTMLElement) =>
  [...container.querySelectorAll<HTMLButtonElement>('.group-head')].map((head) => [
    head.getAttribute('aria-controls'),
    head.querySelector('.group-name')?.textContent,
    head.querySelector('.group-state')?.textContent,
  ]);

beforeEach(() => {
  localStorage.clear();
  tab = new Tab(1, { title: '', tags: '', text: '# Tides\n' });
  statuses = [];
  opened = [];
  edits = [];
});
afterEach(() => cleanup());

describe('the publish panel', () => {
  it('shows its groups in order, the grammar group between the cover and the blocks', () => {
    const { view } = setup({ grammar: true });
    expect(heads(view.container)).toEqual([
      ['publish-group-platform', 'Platform', 'Medium · Not connected'],
      ['publish-group-post', 'Post', 'No title yet'],
      ['publish-group-cover', 'Cover image', 'None'],
      ['publish-group-grammar', 'Grammar · on-device', 'Off'],
      ['publish-group-blocks', 'Code & tables', 'Plain text · tables light image'],
    ]);
  });

  it('opens and closes a group by its header and remembers the open ones', async () => {
    const { view } = setup();
    const platform = view.container.querySelector<HTMLButtonElement>('[aria-controls="publish-group-platform"]')!;
    expect(platform.getAttribute('aria-expanded')).toBe('false');
    await fireEvent.click(platform);
    expect(platform.getAttribute('aria-expanded')).toBe('true');
    expect(JSON.parse(localStorage.getItem('sorvane:publishGroups')!)).toEqual(['post', 'platform']);
  });

  it('sends the writer to the settings group of the chosen platform while it is not connected', async () => {
    const { view, publisher } = setup();
    const group = within(view.container.querySelector<HTMLElement>('#publish-group-platform')!);
    expect(group.getByText(/No Medium token yet\./)).toBeTruthy();
    await fireEvent.click(group.getByText('Open Settings'));
    await fireEvent.click(group.getByText('Ghost'));
    expect(publisher.platform).toBe('ghost');
    expect(group.getByText('Ghost').getAttribute('aria-pressed')).toBe('true');
    expect(localStorage.getItem('sorvane:publishTo')).toBe('ghost');
    expect(group.getByText(/No Ghost site connected yet\./)).toBeTruthy();
    await fireEvent.click(group.getByText('Open Settings'));
    expect(opened).toEqual(['medium', 'sites']);
    expect(heads(view.container)[0][2]).toBe('Ghost · Not connected');
  });

  it('edits the post fields of the active tab; a typed title no longer follows the heading', async () => {
    const { view } = setup();
    const group = within(view.container.querySelector<HTMLElement>('#publish-group-post')!);
    await fireEvent.input(group.getByLabelText('Title'), { target: { value: 'Tides' } });
    expect(edits[0]).toEqual({ title: 'Tides', titleTouched: true });
    expect(heads(view.container)[1][2]).toBe('Tides');
    await fireEvent.input(group.getByLabelText('Tags (comma separated, max 5)'), { target: { value: 'sea' } });
    expect(tab.tags).toBe('sea');
  });

  it.each([
    ['medium', 'example.com/post', 'Needs to be a full address, starting with https://', false],
    ['medium', 'https://example.com/post', 'If this was published elsewhere first, its address — search engines then credit the original.', false],
    [
      'wordpress',
      'example.com/post',
      'WordPress has no canonical URL field of its own; set one with your SEO plugin. It is kept with the document for the other platforms.',
      true,
    ],
  ] as const)('on %s a canonical address "%s" reads: %s', (platform, canonical, note, disabled) => {
    localStorage.setItem('sorvane:publishTo', platform);
    tab.canonicalUrl = canonical;
    const { view } = setup();
    const group = within(view.container.querySelector<HTMLElement>('#publish-group-post')!);
    expect(group.getByText(note)).toBeTruthy();
    expect((group.getByLabelText('Canonical URL (optional)') as HTMLInputElement).disabled).toBe(disabled);
  });

  it('names the tags limit only where the platform has one', () => {
    localStorage.setItem('sorvane:publishTo', 'ghost');
    const { view } = setup();
    expect(within(view.container).getByLabelText('Tags (comma separated)')).toBeTruthy();
  });

  it('shows the tag suggestions under the tags field, handed the post and the limit', async () => {
    tab.tags = 'sea';
    const { view } = setup({ tags: true });
    const probe = view.container.querySelector<HTMLButtonElement>('#publish-group-post .tag-probe')!;
    expect(probe.textContent).toBe('max 5 · sea');
    await fireEvent.click(probe);
    expect(tab.tags).toBe('sea, tides');
  });

  it('shows a chosen cover at once and hands its bytes to the registry under "./" and its name', async () => {
    const { view, images } = setup();
    const input = view.container.querySelector<HTMLInputElement>('#publish-group-cover input[type="file"]')!;
    const file = new File([new Uint8Array([1, 2, 3])], 'sea.png', { type: 'image/png' });
    await fireEvent.change(input, { target: { files: [file] } });
    expect(tab.coverSrc).toMatch(/^blob:/);
    expect(heads(view.container)[2][2]).toBe('Set');
    expect(view.getByText('Change image')).toBeTruthy();
    await vi.waitFor(() => expect(images.setCoverImage).toHaveBeenCalled());
    const [entry] = vi.mocked(images.setCoverImage).mock.calls[0];
    expect(entry).toMatchObject({ localPath: './sea.png', contentType: 'image/png', blobUrl: tab.coverSrc });
    expect([...entry.bytes!]).toEqual([1, 2, 3]);
    await fireEvent.change(input, { target: { files: [new File(['x'], 'notes.txt', { type: 'text/plain' })] } });
    expect(images.setCoverImage).toHaveBeenCalledTimes(1);
  });

  it('discards a cover whose bytes arrive after another document became active', async () => {
    const { post, images, docs } = setup();
    let read!: (buffer: ArrayBuffer) => void;
    const file = new File([new Uint8Array([1])], 'c.png', { type: 'image/png' });
    file.arrayBuffer = () => new Promise((resolve) => (read = resolve));
    expect(post.chooseCover(file)).toBe(true);
    docs.imageRegistryGeneration++;
    read(new ArrayBuffer(1));
    await tick();
    expect(images.setCoverImage).not.toHaveBeenCalled();
    expect(images.cover).toBeNull();
  });

  it.each([
    ['medium', "Uploaded to Medium with the post"],
    ['wordpress', "Becomes the post's featured image"],
    ['ghost', "Becomes the post's feature image"],
  ] as const)('tells where the cover goes on %s', (platform, note) => {
    localStorage.setItem('sorvane:publishTo', platform);
    const { view } = setup();
    expect(within(view.container.querySelector<HTMLElement>('#publish-group-cover')!).getByText(note)).toBeTruthy();
  });

  it('chooses the block styles and explains them', async () => {
    const { view, publisher } = setup();
    const group = within(view.container.querySelector<HTMLElement>('#publish-group-blocks')!);
    expect(group.getByText('Medium has no tables. They publish as an image; the table as text goes in the alt text.')).toBeTruthy();
    const [codeDark, tableText] = [group.getAllByText('Dark image')[0], group.getAllByText('Plain text')[1]];
    await fireEvent.click(codeDark);
    await fireEvent.click(tableText);
    expect([publisher.codeBlocks, publisher.tableBlocks]).toEqual(['dark', 'text']);
    expect(localStorage.getItem('sorvane:codeBlocks')).toBe('dark');
    expect(group.getByText('Highlighted, as an image; the code itself goes in the alt text. Diagrams always publish as images.')).toBeTruthy();
    expect(group.getByText('Medium has no tables. They publish as text with the columns lined up.')).toBeTruthy();
    expect(heads(view.container)[3][2]).toBe('Dark image · tables plain text');
  });

  it('shows only the code choice where the platform has tables', () => {
    localStorage.setItem('sorvane:publishTo', 'wordpress');
    const { view } = setup();
    expect(heads(view.container)[3].slice(1)).toEqual(['Code', 'Plain text']);
    expect(view.container.querySelector('#publish-group-blocks')!.textContent).not.toContain('Tables');
  });

  it('publishes from its button, which names the stage and is disabled while it runs', async () => {
    const { view, accounts } = setup();
    const button = view.container.querySelector<HTMLButtonElement>('.publish-btn')!;
    expect(button.textContent).toBe('▲ Publish to Medium');
    await fireEvent.click(button);
    await vi.waitFor(() => expect(statuses.at(-1)?.[0]).toBe('err'));
    expect(statuses.at(-1)).toEqual([
      'err',
      'Cannot publish: add your Medium integration token in Settings (the gear in the title bar) first.',
    ]);
    accounts.token = { connected: true, masked: '••••' };
    tab.publishStatus = 'draft';
    await fireEvent.click(button);
    await vi.waitFor(() => expect(button.textContent).toBe('✓ Draft created'));
    expect(statuses.at(-1)).toEqual(['ok', 'Draft created on Medium.']);
  });

  it('sets the publish status and shows the first warning and the keyring hint', async () => {
    const { view, publisher } = setup();
    await fireEvent.click(view.getByText('Publish', { selector: '.status-row button' }));
    expect(tab.publishStatus).toBe('public');
    publisher.warnings = ['first warning', 'second'];
    await vi.waitFor(() => expect(view.getByText('first warning')).toBeTruthy());
    expect(view.queryByText('second')).toBeNull();
    expect(view.getByText(/never to disk in plaintext\. Images are uploaded to Medium itself\.$/)).toBeTruthy();
    publisher.choosePlatform('ghost');
    await vi.waitFor(() => expect(view.getByText(/Images are uploaded to your Ghost site\.$/)).toBeTruthy());
  });
});

describe('the account forms of the settings popover', () => {
  function renderForms(commands: Partial<AccountCommands> = {}) {
    const accounts = new PublishAccounts(makeCommands(commands), { showStatus: () => {}, clearBlockImageCache: () => {} });
    const medium = render(MediumSettings, { accounts });
    const sites = render(SiteSettings, { accounts });
    return { accounts, medium, sites };
  }

  it('stores a Medium token and then shows only its masked form', async () => {
    let stored = '';
    const { medium, accounts } = renderForms({
      setToken: async (token) => ((stored = token), null),
      getTokenStatus: async () => ({ connected: stored !== '', masked: stored ? '••••••••abcd' : '' }),
    });
    expect(medium.getByText('Not set')).toBeTruthy();
    const input = medium.getByPlaceholderText('Paste integration token') as HTMLInputElement;
    await fireEvent.input(input, { target: { value: ' tok-abcd ' } });
    await fireEvent.click(medium.getByText('Save to keyring'));
    await vi.waitFor(() => expect(medium.getByText('● Connected')).toBeTruthy());
    expect(stored).toBe('tok-abcd');
    expect(medium.getByText('••••••••abcd')).toBeTruthy();
    expect(medium.container.textContent).not.toContain('tok-abcd');
    expect(accounts.tokenInput).toBe('');
    expect(medium.getByText('Forget token')).toBeTruthy();
  });

  it('says under the Medium form why a token was not saved', async () => {
    const refusal = 'your system keyring is locked or missing, so nothing was saved';
    const { medium } = renderForms({ setToken: async () => Promise.reject(refusal) });
    await fireEvent.input(medium.getByPlaceholderText('Paste integration token'), { target: { value: 'tok-abcd' } });
    await fireEvent.click(medium.getByText('Save to keyring'));
    await vi.waitFor(() => expect(medium.getByRole('alert').textContent).toBe(`Could not save token: ${refusal}`));
    expect(medium.getByText('Not set')).toBeTruthy();
    expect((medium.getByPlaceholderText('Paste integration token') as HTMLInputElement).value).toBe('tok-abcd');
  });

  it('connects a WordPress site: the button waits for every field, and both forms wait for the connection', async () => {
    let finish: (value: PublishConnection) => void = () => {};
    const { sites } = renderForms({ connectWordpress: () => new Promise((resolve) => (finish = resolve)) });
    const wordpress = within(sites.container.querySelector<HTMLElement>('[data-site="wordpress"]')!);
    const ghost = within(sites.container.querySelector<HTMLElement>('[data-site="ghost"]')!);
    const connect = wordpress.getByText('Connect') as HTMLButtonElement;
    expect(connect.disabled).toBe(true);
    expect((wordpress.getByLabelText('Application password') as HTMLInputElement).placeholder).toBe('abcd efgh ijkl mnop qrst uvwx');
    await fireEvent.input(wordpress.getByLabelText('Site address'), { target: { value: 'https://blog.example.com' } });
    await fireEvent.input(wordpress.getByLabelText('Username'), { target: { value: 'ada' } });
    expect(connect.disabled).toBe(true);
    await fireEvent.input(wordpress.getByLabelText('Application password'), { target: { value: 'abcd efgh' } });
    expect(connect.disabled).toBe(false);
    await fireEvent.input(ghost.getByLabelText('API URL'), { target: { value: 'https://tides.example.com' } });
    await fireEvent.input(ghost.getByLabelText('Admin API key'), { target: { value: 'id:secret' } });
    await fireEvent.click(connect);
    expect(wordpress.getByText('Connecting…')).toBeTruthy();
    expect((wordpress.getByLabelText('Username') as HTMLInputElement).disabled).toBe(true);
    expect((ghost.getByText('Connect') as HTMLButtonElement).disabled).toBe(true);
    expect((ghost.getByLabelText('API URL') as HTMLInputElement).disabled).toBe(false);
    finish({ connected: true, site: 'https://blog.example.com', account: 'Ada' });
    await vi.waitFor(() => expect(wordpress.getByText('● Connected as Ada')).toBeTruthy());
    expect(wordpress.getByText('https://blog.example.com')).toBeTruthy();
    expect(wordpress.getByText('Disconnect')).toBeTruthy();
    expect((ghost.getByText('Connect') as HTMLButtonElement).disabled).toBe(false);
  });

  it('shows a refused Ghost key under the Ghost form, and a connected Ghost site with its title', async () => {
    let refuse = true;
    const { sites, accounts } = renderForms({
      connectGhost: async () => {
        if (refuse) throw 'The Ghost site refused the Admin API key.';
        return { connected: true, site: 'https://tides.example.com', account: 'Tide Notes' };
      },
    });
    accounts.ghostSite = 'https://tides.example.com';
    accounts.ghostKey = 'id:secret';
    await tick();
    const ghost = within(sites.container.querySelector<HTMLElement>('[data-site="ghost"]')!);
    await fireEvent.click(ghost.getByText('Connect'));
    await vi.waitFor(() => expect(ghost.getByRole('alert').textContent).toBe('The Ghost site refused the Admin API key.'));
    expect(within(sites.container.querySelector<HTMLElement>('[data-site="wordpress"]')!).queryByRole('alert')).toBeNull();
    refuse = false;
    await fireEvent.click(ghost.getByText('Connect'));
    await vi.waitFor(() => expect(ghost.getByText('● Connected to Tide Notes')).toBeTruthy());
    expect(ghost.queryByRole('alert')).toBeNull();
    expect(accounts.ghostKey).toBe('');
  });
});

describe('the post as the flow takes it', () => {
  it('publishes the editor text of a Markdown document and the converted text of a LaTeX one', () => {
    const { post } = setup();
    tab.text = '# Tides\n';
    tab.tags = 'sea';
    expect(post.inputs()).toEqual({ title: '', tags: 'sea', publishStatus: 'draft', canonicalUrl: '', markdown: '# Tides\n' });
    tab.mode = 'latex';
    tab.text = '\\section{Tides}';
    const converted = new ActivePost({
      live: tab,
      updatePostFields: () => {},
      currentPreviewMarkdown: () => '## Tides\n',
      images: new DocumentImageRegistry(),
      imageRegistryGeneration: 0,
    });
    expect(converted.markdown()).toBe('## Tides\n');
  });
});
