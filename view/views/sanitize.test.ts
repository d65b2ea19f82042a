// @vitest-environment jsdom
import { expect, test } from 'vitest';
import { mailLinkWithoutExtras, sanitizeDescription } from './sanitize';

test.each([
  ['<b>b</b> <strong>s</strong> <i>i</i> <em>e</em><br><span>s</span>', '<b>b</b> <strong>s</strong> <i>i</i> <em>e</em><br><span>s</span>'],
  ['Hi<script>alert(1)</script> there', 'Hi there'],
  ['<img src=x onerror="alert(1)">Look', 'Look'],
  ['<b onclick="alert(1)" onmouseover="x()">Bold</b>', '<b>Bold</b>'],
  ['<span style="position:fixed" class="banner err" data-drag-region="deep">s</span>', '<span>s</span>'],
  ['<a href="javascript:alert(1)">run</a>', '<a>run</a>'],
  ['<a href=" JaVaScRiPt:alert(1)">run</a>', '<a>run</a>'],
  ['<a href="data:text/html,<script>alert(1)</script>">data</a>', '<a>data</a>'],
  ['<a href="/settings">relative</a>', '<a>relative</a>'],
  ['<iframe src="https://starvane.example"></iframe><svg onload="x()"><circle/></svg>ok', 'ok'],
  ['<div><p>Block</p></div><style>*{display:none}</style>', 'Block'],
])('%s', (markup, safe) => {
  expect(sanitizeDescription(markup)).toBe(safe);
});

test('web and mail links leave for the default browser', () => {
  const safe = sanitizeDescription(
    '<a href="https://starvane.example/news/1" target="_self" title="News">news</a> ' +
      '<a href="mailto:ops@starvane.example">mail</a>',
  );
  const holder = document.createElement('div');
  holder.innerHTML = safe;
  const links = [...holder.querySelectorAll('a')];
  expect(links.map((a) => [a.getAttribute('href'), a.target, a.rel, a.title])).toEqual([
    ['https://starvane.example/news/1', '_blank', 'noopener noreferrer', 'News'],
    ['mailto:ops@starvane.example', '_blank', 'noopener noreferrer', ''],
  ]);
});

test.each([
  ['mailto:ops@starvane.example?attach=/etc/passwd', 'mailto:ops@starvane.example'],
  [
    'mailto:ops@starvane.example?subject=Hi%20there&attach=%2Fetc%2Fpasswd&body=x%26attach%3D1',
    'mailto:ops@starvane.example?subject=Hi%20there&body=x%26attach%3D1',
  ],
  ['MailTo:a@x.test?cc=b@x.test&BCC=c@x.test&Body=hello&SUBJECT=s#frag', 'MailTo:a@x.test?Body=hello&SUBJECT=s'],
  ['mailto:a@x.test?%61ttach=/etc/passwd&subject=one&subject=two&attach', 'mailto:a@x.test?subject=one'],
  ['mailto:a@x.test?', 'mailto:a@x.test'],
  ['https://starvane.example/?attach=1', 'https://starvane.example/?attach=1'],
])('mail link %s keeps only its address, subject and body', (href, kept) => {
  expect(mailLinkWithoutExtras(href)).toBe(kept);
});

test('a sanitised mail link loses its other headers', () => {
  expect(sanitizeDescription('<a href="mailto:ops@starvane.example?attach=/etc/passwd&subject=Hi">mail</a>')).toBe(
    '<a href="mailto:ops@starvane.example?subject=Hi" target="_blank" rel="noopener noreferrer">mail</a>',
  );
});
