// Which fixture page stands for which service address, and what the entry's script must return
// there: `expect` in order (or `exact`), nothing of `absent`, `counts` occurrences of a text, the
// line starting with a text cut at `lengths` characters (the caps), and `after` evaluated afterwards.
export const cases = [
  {
    entry: "google-docs", file: "google-docs.html", url: "https://docs.google.com/spreadsheets/d/1/edit",
    expect: ["Quarterly plan for the lighting team\nBudget line one\nSecond page line\nRevenue\n42"],
  },
  {
    entry: "google-maps", file: "google-maps.html", url: "https://www.google.com/maps/place/Cafe+Lumen",
    expect: ["# Cafe Lumen\nRating: 4.6\nAddress: 1 Main Street, Springfield\nHours: Open daily from 8 to 18\n## Reviews\n- Review 1 long",
      "\n- Review 2 was a pleasant visit", "- Review 15 was a pleasant visit"],
    absent: ["Review 16"], counts: { "\n- Review ": 15 },
    lengths: [["- Review 1 ", 502]],
  },
  {
    entry: "google-search", file: "google-search.html", url: "https://www.google.com/search?q=lumen+unit",
    expect: ["# Search: lumen unit", "## Featured Answer\nThe lumen is the SI unit of luminous flux.",
      "## Knowledge Panel\nLumen: unit of luminous flux, symbol lm.", "## Search Results",
      "### 1. Lumen (unit) - Wikipedia\nhttps://en.wikipedia.org/wiki/Lumen_(unit)\nThe lumen is the unit of luminous flux.",
      "### 2. A relative result\nhttps://www.google.com/relative\nSnippet two.",
      "## People Also Ask\nQ: How bright is 800 lumens?\nA: About as bright as a 60 watt bulb.",
      "## Related Searches\n- lumen vs lux"],
  },
  {
    entry: "stripe-docs", file: "stripe-docs.html", url: "https://docs.stripe.com/payments/accept-a-payment",
    expect: ["# Accept a payment", "Build a payment form", "## Set up the server",
      "```javascript\nconst stripe = require(\"stripe\");\n```", "```\nplain code\n```", "### Parameters",
      "| Name | Type |\n| amount | integer |", "- Amounts are in cents", "#### Errors"],
    after: "window.tabClicks", afterValue: 2,
  },
  {
    entry: "amazon", file: "amazon.html", url: "https://www.amazon.de/dp/B000000001",
    expect: ["# Desk Lamp with Dimmer\nPrice: 19,99 EUR / 24,99 EUR\nRating: 4,5 von 5 Sternen\nReviews: 1.234 Bewertungen",
      "## Key Features\n- Warm and cold light in ten steps\n## Product Description\nA dimmable lamp for the desk.",
      "## From the Manufacturer\nFrom the maker: designed in Berlin.", "## Technical Details\nWattage: 9 W\n## Customer Reviews",
      "### 5,0 von 5 Sternen - Great lamp 1\nBody of review 1.", "### 5,0 von 5 Sternen - Great lamp 20\nBody of review 20.",
      "## Questions & Answers\nDoes it fit a small desk? Yes."],
    absent: ["- USB", "Great lamp 21", "Colour"], counts: { "### 5,0": 20 },
  },
  {
    entry: "github", file: "github-issue.html", url: "https://github.com/qt/qtbase/issues/1",
    expect: ["# Crash when the window closes\n## Description\nThe program crashes as soon as the main window is closed.",
      "## Comments (2)\n### Comment 1 by bob\nReproduced here.\n### Comment 2 by carol\nFixed on the main branch."],
  },
  {
    entry: "github", file: "github-readme.html", url: "https://github.com/qt/qtbase",
    expect: ["## README\nqtbase", "The foundation of the Qt toolkit"], absent: ["## Changed Files"],
  },
  {
    entry: "github", file: "github-compare.html", url: "https://github.com/qt/qtbase/compare/a...b",
    expect: ["## Changed Files\n### src/file1.cpp\n```\n+ line added in file 1", "### src/file30.cpp"],
    absent: ["src/file31.cpp"], counts: { "### src/file": 30 }, lengths: [["+ line added in file 1 ", 5000]],
  },
  {
    entry: "stackoverflow", file: "stackoverflow.html", url: "https://stackoverflow.com/questions/1/read-lines",
    expect: ["# How do I read a file line by line?\nVotes: 42\n## Question\nI want to read a text file one line at a time in C++.\nTags: c++, file-io",
      "### Comments on Question\n- What have you tried?",
      "## Answers (2)\n### Answer 1 [12 votes] \u2713 Accepted\nUse std::getline in a loop.\nComments:\n  - Works, thanks.",
      "### Answer 2 [3 votes]\nRead the whole file and split it."],
    after: "window.shown", afterValue: 1,
  },
  {
    entry: "wikipedia", file: "wikipedia.html", url: "https://en.wikipedia.org/wiki/Lumen_(unit)",
    exact: "# Lumen (unit)\n\n## Summary\nUnit system: SI\nUnit of: Luminous flux\n" +
      "The lumen is the unit of luminous flux, a measure of the perceived power of visible light.\n" +
      "\n## Definition\nOne lumen is the flux emitted by a source of one candela into one steradian.\n" +
      "- Candela\n- Steradian\n\n### Examples\n| Source | Flux |\n| Candle | 12 lm |\n\n#### Notes",
    after: "[window.toggles, document.getElementById('collapsed').classList.contains('mw-collapsed')]",
    afterValue: [1, false],
  },
  // The same article with the headings wrapped as current pages have them.
  {
    entry: "wikipedia", file: "wikipedia-headings.html", url: "https://en.wikipedia.org/wiki/Lumen_(unit)",
    exact: "# Lumen (unit)\n\n## Summary\nUnit system: SI\nUnit of: Luminous flux\n" +
      "The lumen is the unit of luminous flux, a measure of the perceived power of visible light.\n" +
      "\n## Definition\nOne lumen is the flux emitted by a source of one candela into one steradian.\n" +
      "- Candela\n- Steradian\n\n### Examples\n| Source | Flux |\n| Candle | 12 lm |\n\n#### Notes",
    after: "[window.toggles, document.getElementById('collapsed').classList.contains('mw-collapsed')]",
    afterValue: [1, false],
  },
  {
    entry: "reddit", file: "reddit.html", url: "https://www.reddit.com/r/cpp/comments/1/which_build_system/",
    expect: ["# Which build system do you use?\nCMake, Meson or something else?\nby u/alice | 42 points",
      "## Comments (3)\n**bob** 10\nCMake with Ninja.\n  **carol** 3\n  Same here.\n  Works well.\n        **dave** 1\n        Deep reply."],
  },
  {
    entry: "reddit", file: "reddit-old.html", url: "https://old.reddit.com/r/cpp/comments/1/old/",
    expect: ["# An old design post title\nThe post body on the old design.",
      "## Comments (2)\n**bob** 5 points\nTop level comment.\n  **carol** 2 points\n  Nested reply."],
  },
  {
    entry: "medium", file: "medium.html", url: "https://medium.com/@ada/writing-fast-parsers-1",
    expect: ["# Writing Fast Parsers\nAuthor: Ada Lovelace\nDate: 2024-03-01T10:00:00Z",
      "## Why speed matters\nParsing is often the first step", "```\nint main() {\n  return 0;\n}\n```",
      "> Measure first.\n- Avoid copies\n[Image: Throughput by input size]"],
  },
  {
    entry: "substack", file: "substack.html", url: "https://lamps.substack.com/p/on-lamps",
    expect: ["# On Lamps\n*A short history of light*\nAuthor: Grace Hopper\nDate: 2024-02-02",
      "## Oil\nBefore electricity, lamps burned oil for many centuries.\n[Image: An oil lamp]\n> Light is the first of painters.\n```\nprint(\"light\")\n```\n- Candles"],
  },
  {
    entry: "hackernews", file: "hackernews-item.html", url: "https://news.ycombinator.com/item?id=1",
    expect: ["# Show HN: A lamp that reads\nURL: https://lamps.example.org/post\n120 points by ada 3 hours ago | 2 comments\nI built a lamp.",
      "## Comments (3)\n**bob** 2 hours ago\nNice work.\nVery nice.\n    **carol** 1 hour ago\n    Agreed.\n            **dave** now\n            Deep."],
  },
  {
    entry: "hackernews", file: "hackernews-front.html", url: "https://news.ycombinator.com/news",
    expect: ["# Hacker News\n1. First story on the front page (https://one.example/)\n   50 points by ada | 10 comments\n2. Second story"],
  },
  {
    entry: "apple", file: "apple.html", url: "https://www.apple.com/ilamp-pro/",
    expect: ["# iLamp Pro\nPrice: From $999", "## Design\nMade from recycled aluminium with a matte finish.\n- Four finishes to choose from",
      "## Specs\n| Weight | 1.2 kg |", "## Tab Content\nWarranty panel: one year of coverage for every lamp."],
    absent: ["Tiny."],
  },
  {
    entry: "linkedin", file: "linkedin.html", url: "https://www.linkedin.com/jobs/view/1",
    expect: ["# Senior C++ Engineer\nCompany: Lumen Labs\nLocation: Berlin, Germany\n## Job Description\nBuild desktop software",
      "## About the company\nLumen Labs makes reading tools."],
  },
  {
    entry: "twitter", file: "twitter.html", url: "https://x.com/ada/status/1",
    expect: ["# Tweet\n**Ada Lovelace** \u00b7 2024-05-01T12:00:00.000Z\nRead this: example.org/lamps/history\n> Quoted: The quoted post text.",
      "**Bob** \u00b7 2024-05-01T13:00:00.000Z\nA reply."],
  },
  {
    entry: "youtube", file: "youtube.html", url: "https://www.youtube.com/watch?v=abc123",
    expect: ["## Video Playback State\ncurrentTime=0:00, duration=0:00, paused, muted\nCurrent Caption: \"Hello and welcome\"",
      "# Building a Lamp\nChannel: Lamp Channel\nSubscribers: 12K subscribers\n3,400 views 1 year ago\nLikes: like this video along with 120 other people",
      "## Video Metadata\nvideoId: abc123\nlength: 1:02:05\nviews: 3400\nauthor: Lamp Channel\nTags: lamp, diy",
      "## Description (from API)\nAPI description of the lamp video.",
      "Available Captions: English, English (auto-generated) (auto)\nCategory: Howto & Style",
      "## Description\nA long description", "## Chapters\n0:00 Intro", "## Transcript\n0:01 Hello and welcome",
      "## Comments (50 visible)\n**@user1**: Comment 1", "**@user50**: Comment 50\n## Related Videos\n- Another lamp video"],
    absent: ["@user51"], after: "window.transcriptClicks", afterValue: { show: 1, close: 0 },
  },
  {
    entry: "twitch", file: "twitch.html", url: "https://www.twitch.tv/lampstreamer",
    expect: ["## Stream Playback State\ncurrentTime=0:00, duration=0:00, paused",
      "# Soldering a lamp live\nChannel: lampstreamer\nCategory: Science & Technology\nTags: English, DIY\nViewers: 321\n## About\nAbout this channel: lamps every week.",
      "## Live Chat (recent 80)\nviewer6: message 6\n", "viewer85: message 85"],
    absent: ["viewer5:"],
  },
  {
    entry: "vimeo", file: "vimeo.html", url: "https://vimeo.com/123456",
    expect: ["## Video Playback State\ncurrentTime=0:00", "# Light Study\nCreator: Studio Lumen\n1,200 plays \u00b7 30 likes\n## Description\nA short film",
      "## Comments (30)\n**fan1**: Lovely 1", "**fan30**: Lovely 30"],
    absent: ["fan31"],
  },
  {
    entry: "loom", file: "loom.html", url: "https://www.loom.com/share/abc",
    expect: ["## Video Playback State", "# Weekly update\nCreator: Ada\n## Transcript\n0:04 Hi team, here is the update.\n## Summary\nSummary: the lamp ships next week.",
      "## Comments (30)\nFirst ccc", "Comment 30"],
    absent: ["Comment 31"], lengths: [["First ", 1000]],
  },
  {
    entry: "udemy", file: "udemy.html", url: "https://www.udemy.com/course/cpp/learn/lecture/1",
    expect: ["## Lecture Playback State", "# Pointers and References\nCourse: C++ from Scratch\nInstructor: Bjarne\nCurrent Caption: \"A pointer holds an address.\"",
      "## Transcript\nA pointer holds an address.\n## Course Curriculum\n- Lecture 1", "- Lecture 40\n## Lecture Description\nThis lecture explains pointers."],
    absent: ["Lecture 41"], after: "window.transcriptClicks", afterValue: 1,
  },
  {
    entry: "coursera-lecture", file: "coursera-lecture.html", url: "https://www.coursera.org/learn/ml/lecture/abc/gradient-descent",
    expect: ["## Lecture Playback State", "# Gradient Descent\nCourse: Machine Learning\n## Transcript\nPhrase number 1 of the lecture.",
      "## Reading\nRead the notes on learning rates before the quiz."],
  },
  {
    entry: "notion", file: "notion.html", url: "https://www.notion.so/Project-Lamp-abc",
    expect: ["# Project Lamp\n## Goals\nShip a lamp that reads text aloud.\n- Design the shade\n```\nmake lamp\n```\n| Owner | Ada |", "Toggle body"],
  },
  {
    entry: "framework-docs", file: "framework-docs.html", url: "https://react.dev/learn/state-a-components-memory",
    expect: ["# State: A Component's Memory\nCall `useState` to add a state variable.\n## Adding a state variable",
      "```\nconst [index, setIndex] = useState(0);\n```\n> Hooks are special functions.\n| Hook | Use |\n| useState | state |\n- Use `setIndex` to update"],
    absent: ["Learn React"], after: "window.tabClicks", afterValue: 1,
  },
  {
    entry: "airbnb", file: "airbnb.html", url: "https://www.airbnb.com/rooms/1",
    expect: ["# Loft with a view of the river\nPrice: $120 night\n## Description\nA bright loft close to the old town.",
      "## Amenities\n- Wifi\n- Kitchen\n## Reviews (22)\n---\nStay 1 sss", "---\nStay 20 was great"],
    absent: ["Stay 21"], counts: { "---\n": 20 }, lengths: [["Stay 1 ", 1000]],
  },
  {
    entry: "booking", file: "booking.html", url: "https://www.booking.com/hotel/de/lumen.html",
    expect: ["# Hotel Lumen\nPrice: EUR 140\n## Description\nRooms with soft lighting near the station.\n## Amenities\n- Free WiFi\n- Parking\n## Reviews (1)\n---\nGreat breakfast and quiet rooms."],
  },
  {
    entry: "zillow", file: "zillow.html", url: "https://www.zillow.com/homedetails/12-Elm-St/1_zpid/",
    expect: ["# 12 Elm Street, Springfield\nPrice: $450,000\n## Description\nA three bedroom house with a garden and a sunny kitchen.\n## Amenities\n- Bedrooms: 3\n- Garage\n## Reviews (1)\n---\nAgent review: helpful and quick."],
  },
  {
    entry: "yelp", file: "yelp.html", url: "https://www.yelp.com/biz/lamp-bar",
    expect: ["# Lamp Bar\nPrice: $$\n## Description\nA cosy bar lit by hundreds of lamps.\n## Amenities\n- Outdoor seating\n## Reviews (1)\n---\nLovely place, friendly staff and good drinks."],
  },
  {
    entry: "imdb", file: "imdb.html", url: "https://www.imdb.com/title/tt1/",
    expect: ["# The Lamplighter\nYear: 1999\nRating: 7.8/10\n## Plot\nA lamplighter discovers the city at night.\n## Cast\n- Ada Lovelace Lamplighter"],
  },
  {
    entry: "allrecipes", file: "allrecipes.html", url: "https://www.allrecipes.com/recipe/1/lemon-cake/",
    expect: ["# Lemon Cake\nPrep Time: 20 mins | Servings: 8\n## Ingredients\n- 2 lemons\n- 200 g flour\n## Instructions\n1. Zest the lemons.\n2. Mix and bake.\n## Nutrition\n| 310 | Calories |"],
  },
  {
    entry: "nytimes", file: "nytimes.html", url: "https://www.nytimes.com/2024/04/01/nyregion/street-lamps.html",
    expect: ["# City Switches to Warmer Street Lamps\nBy Ada Lovelace\nDate: 2024-04-01T08:00:00Z\nThe city began replacing its street lamps this week.\n## Why now\n> It is about sleep.\n- Fewer insects\n[Image: A new lamp on Main Street.]\n### Costs\nThe project costs"],
    absent: ["Not part of the article."],
  },
  {
    entry: "washingtonpost", file: "washingtonpost.html", url: "https://www.washingtonpost.com/health/2024/04/02/lamps-sleep/",
    expect: ["# Lamps and Sleep\nBy Grace Hopper\nDate: 2024-04-02\nResearchers studied how warm light affects sleep in cities.\n## Findings\nWarm light helped most people"],
  },
  {
    entry: "theatlantic", file: "theatlantic.html", url: "https://www.theatlantic.com/culture/archive/2024/04/quiet-glow/1/",
    expect: ["# The Quiet Glow\nBy Alan Turing\nDate: 2024-04-03\nAn essay on the history of indoor light and reading habits.\n### Candles\nThey came first, and"],
  },
  {
    entry: "quora", file: "quora.html", url: "https://www.quora.com/How-many-lumens-do-I-need-to-read",
    expect: ["# How many lumens do I need to read?\n## Answers (17)\n### Answer 1\nAnswer text 1 aaa", "### Answer 15\nAnswer text 15"],
    absent: ["Answer 16"], lengths: [["Answer text 1 ", 3000]],
  },
  {
    entry: "pinterest", file: "pinterest.html", url: "https://www.pinterest.com/pin/123/",
    expect: ["# Paper lamp\nFold a lamp from one sheet of paper.\n## Comments\n- So pretty!\n- Made it, works."],
  },
  {
    entry: "glassdoor", file: "glassdoor.html", url: "https://www.glassdoor.com/Reviews/Lumen-Labs-Reviews-E1.htm",
    expect: ["# Lumen Labs\nRating: 4.2\n## Reviews\n---\nReview one ggg", "---\nReview 15: good team"],
    absent: ["Review 16"], counts: { "---\n": 15 }, lengths: [["Review one ", 1500]],
  },
  {
    entry: "coursera", file: "coursera.html", url: "https://www.coursera.org/specializations/machine-learning",
    expect: ["# Machine Learning Specialization\n## About\nLearn the foundations of machine learning in three courses.\n## Syllabus\n- Supervised learning\n- Advanced algorithms\n- Module with a very long name mmm"],
    lengths: [["- Module with", 202]],
  },
  {
    entry: "arxiv", file: "arxiv.html", url: "https://arxiv.org/abs/2401.00001",
    expect: ["# On Reading Lamps\nAuthors: Ada Lovelace, Alan Turing\n## Abstract\nWe study lamps that read. Results are bright.\n## 1 Introduction\nLamps have long been used for reading at night.\n## 1.1 Setting\nTheorem 1. Every lamp is bright enough.\nE = flux / area (1)"],
    absent: ["Short."],
  },
  {
    entry: "npm", file: "npm.html", url: "https://www.npmjs.com/package/left-lamp",
    expect: ["# left-lamp\nVersion: 1.2.3\n## README\nleft-lamp", "Pads a lamp to the left.", "## Dependencies\nlumen-core, light-utils"],
  },
  {
    entry: "pypi", file: "pypi.html", url: "https://pypi.org/project/lumen/",
    expect: ["# lumen 2.0.1\n## Description\nLumen computes luminous flux for lamps and reports it in several units."],
  },
  {
    entry: "tripadvisor", file: "tripadvisor.html", url: "https://www.tripadvisor.com/Attraction_Review-g1-d1-Lighthouse.html",
    expect: ["# Lighthouse Museum\nRating: 4.5\n## Reviews\n---\nVisit one ttt", "---\nVisit 20 was worth it"],
    absent: ["Visit 21"], counts: { "---\n": 20 }, lengths: [["Visit one ", 1000]], after: "window.moreClicks", afterValue: 22,
  },
];

const pypiResult = "# demo\n## Description\n" + "d".repeat(78);
const npmResult = "# pkg\n## README\n" + "r".repeat(84);

// Results of exactly the threshold's length: kept after "<", replaced by the body after "<=".
export const thresholdPages = [
  {
    entry: "pypi", url: "https://pypi.org/project/demo/", threshold: 100, keeps: false, result: pypiResult,
    html: `<h1 class="package-header__name">demo</h1><div class="project-description">${"d".repeat(78)}</div>`,
  },
  {
    entry: "npm", url: "https://www.npmjs.com/package/pkg", threshold: 100, keeps: true, result: npmResult,
    html: `<main><h1>pkg</h1><div id="readme">${"r".repeat(84)}</div></main>`,
  },
];
