// Tag suggestions as the publish panel's "Suggest" runs them: on a 20,000-word technical post
// and on the reference scientific document. The taxonomy's indexes are built once, when
// the module loads, as in the page; the first figure is that build alone.
import { bench, describe } from 'vitest';
import { referenceDocument } from './reference-document';
import { countWords } from '../../web/src/lib/shell/open-document';
import { technicalPost } from './technical-post';
import { suggestTags } from '../../web/src/lib/publish/tags/suggest';
import { TOPIC_TAXONOMY } from '../../web/src/lib/publish/tags/taxonomy';
import { buildTopicIndex } from '../../web/src/lib/publish/tags/topic-index';

const post = technicalPost(20_000);
const reference = referenceDocument();

describe('the taxonomy indexes', () => {
  bench('build once (terms, ancestors)', () => {
    buildTopicIndex(TOPIC_TAXONOMY);
  }, { time: 1000, warmupIterations: 10 });
});

describe('suggestTags', () => {
  bench(`a technical post of ${countWords(post)} words (${post.length} characters)`, () => {
    suggestTags(post);
  }, { time: 3000, warmupIterations: 5 });
  bench(`the reference scientific document, ${countWords(reference)} words (${reference.length} characters)`, () => {
    suggestTags(reference);
  }, { time: 3000, warmupIterations: 5 });
});
