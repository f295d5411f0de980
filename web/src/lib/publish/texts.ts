// Every text the publish panel, the account forms and the publish flow show, in one place so
// that the code and its tests use the same constant.

import type { BlockStyle } from './post-html';

/** An address of the shape the canonical field asks for, shown as its example and placeholder. */
export const CANONICAL_EXAMPLE = 'https://example.com/my-first-post';

export const FLOW_TEXTS = {
  noMediumToken: 'Cannot publish: add your Medium integration token in Settings (the gear in the title bar) first.',
  siteNotConnected: (name: string) =>
    `Cannot publish: connect your ${name} site in Settings (the gear in the title bar) first.`,
  canonicalInvalid: `Cannot publish: the canonical URL must be a full address, like ${CANONICAL_EXAMPLE}.`,
  problems: (problems: readonly string[]) => `Cannot publish: ${problems.join('; ')}.`,
  documentChanged: (stage: string) => `The document changed while ${stage}. Publish again from the active document.`,
  coverNotUploaded: (reason: string) => `Cannot publish: the cover image was not uploaded — ${reason}`,
  equationsMissing: (n: number) => `Cannot publish: ${n} equation(s) could not be prepared.`,
  blocksPending: (n: number) => `Cannot publish: ${n} code block(s), table(s) or diagram(s) could not be prepared.`,
  imagesMissing: (n: number, list: string) => `Cannot publish: ${n} image(s) not uploaded — ${list}`,
  notFound: 'not found',
  renderingEquations: 'Rendering equations…',
  renderingBlocks: 'Rendering code, tables and diagrams…',
  draftCreated: (name: string) => `Draft created on ${name}.`,
  postCreated: (name: string) => `Post created on ${name}.`,
  failed: (error: string) => `Publish failed: ${error}`,
} as const;

/** The stages in the guard's words. */
export const GUARD_STAGES = {
  images: 'images were uploading',
  equations: 'equations were rendering',
  blocks: 'code, tables and diagrams were rendering',
} as const;

export const DONE_LABELS = { draft: 'Draft created', public: 'Published' } as const;

export const ACCOUNT_TEXTS = {
  connectionsUnreadable: (error: string) =>
    `Could not read the WordPress and Ghost connections from your system keyring: ${error}`,
  tokenUnreadable: (error: string) => `Could not access the Medium token in your system keyring: ${error}`,
  tokenNotSaved: (error: string) => `Could not save token: ${error}`,
  tokenNotForgotten: (error: string) => `Could not forget the token: ${error}`,
  connected: '● Connected',
  connectedAs: (account: string) => `● Connected as ${account}`,
  connectedTo: (account: string | null) => (account ? `● Connected to ${account}` : '● Connected'),
  notSet: 'Not set',
  tokenPlaceholder: 'Paste integration token',
  saveToken: 'Save to keyring',
  forgetToken: 'Forget token',
  siteAddress: 'Site address',
  username: 'Username',
  applicationPassword: 'Application password',
  applicationPasswordPlaceholder: 'abcd efgh ijkl mnop qrst uvwx',
  wordpressNote:
    "Create one in WordPress under Users → Profile → Application Passwords; your login password won't work here.",
  apiUrl: 'API URL',
  adminKey: 'Admin API key',
  adminKeyPlaceholder: 'id:secret',
  ghostNote:
    'In Ghost Admin, open Settings → Integrations → Add custom integration, then copy its API URL and Admin API key.',
  connect: 'Connect',
  connecting: 'Connecting…',
  disconnect: 'Disconnect',
  wordpressSitePlaceholder: 'https://blog.example.com',
  ghostSitePlaceholder: 'https://example.ghost.io',
} as const;

export const PANEL_TEXTS = {
  platform: 'Platform',
  platformState: (name: string, connected: boolean) => `${name} · ${connected ? 'Connected' : 'Not connected'}`,
  noMediumToken: 'No Medium token yet.',
  noSite: (name: string) => `No ${name} site connected yet.`,
  openSettings: 'Open Settings',
  noTitle: 'No title yet',
  title: 'Title',
  tagsLabel: (maxTags: number | null) => `Tags (comma separated${maxTags === null ? '' : `, max ${maxTags}`})`,
  canonicalLabel: 'Canonical URL (optional)',
  canonicalNone: (name: string) =>
    `${name} has no canonical URL field of its own; set one with your SEO plugin. It is kept with the document for the other platforms.`,
  canonicalInvalid: 'Needs to be a full address, starting with https://',
  canonicalNote: 'If this was published elsewhere first, its address — search engines then credit the original.',
  cover: 'Cover image',
  coverSet: 'Set',
  coverNone: 'None',
  changeImage: 'Change image',
  dropImage: '⤓ Drop, click, or paste an image',
  coverField: (field: string) => `Becomes the post's ${field}`,
  coverUploaded: (name: string) => `Uploaded to ${name} with the post`,
  codeAndTables: 'Code & tables',
  code: 'Code',
  blocksState: (code: string, tables: string | null) => (tables === null ? code : `${code} · tables ${tables.toLowerCase()}`),
  codeBlocks: 'Code blocks',
  tables: 'Tables',
  codeImageNote: 'Highlighted, as an image; the code itself goes in the alt text. Diagrams always publish as images.',
  noTables: (name: string) => `${name} has no tables. `,
  tablesAsText: 'They publish as text with the columns lined up.',
  tablesAsImage: 'They publish as an image; the table as text goes in the alt text.',
  draft: 'Draft',
  publish: 'Publish',
  hint: (imagesGoTo: string) =>
    'Tokens, passwords and keys are saved to your system keyring (libsecret / Keychain / Credential Manager), ' +
    `never to disk in plaintext. Images are uploaded to ${imagesGoTo}.`,
  mediumItself: 'Medium itself',
  yourSite: (name: string) => `your ${name} site`,
} as const;

export const BLOCK_STYLE_LABELS: Record<BlockStyle, string> = {
  text: 'Plain text',
  light: 'Light image',
  dark: 'Dark image',
};

/** The publish button's label at each stage. */
export function publishButtonLabel(stage: PublishStage, name: string, doneLabel: string): string {
  switch (stage) {
    case 'idle':
      return `▲ Publish to ${name}`;
    case 'uploading':
      return 'Uploading images…';
    case 'equations':
      return 'Rendering equations…';
    case 'blocks':
      return 'Rendering images…';
    case 'publishing':
      return 'Publishing…';
    case 'done':
      return `✓ ${doneLabel}`;
  }
}

export type PublishStage = 'idle' | 'uploading' | 'equations' | 'blocks' | 'publishing' | 'done';

/** The post link as shown: the address cut to 38 characters and "…" when longer. */
export function shortPostLink(url: string): string {
  return url.length > 38 ? `${url.slice(0, 38)}…` : url;
}
