#!/usr/bin/env python3
"""Builds the demo's article database, data/demo.db, from the text banks below.

The output is the same on every run (fixed seed, fixed dates), so the demo
sites can be compared from one run to the next. Three blocks of articles are
written in id order: home interiors, gardens, kitchens. With the demo's split
size of 100 each block becomes one site. A few rows are deliberately awkward
(non-ASCII keywords, an ampersand in a slug, quotes in titles, dates the tool
cannot read) and a few are skipped by the tool (no images, blank content), as
real article stores hold such rows too.

Images are small SVG drawings made here and inlined as data: addresses, so
the pages show them with no network at all. Each drawing shows the feature
its caption names (a sofa, a pond, a range cooker, ...).

Usage: make_demo_db.py [--out PATH]   (default: data/demo.db beside this file)
"""

import argparse
import base64
import datetime
import json
import math
import os
import random
import re
import sqlite3
import sys
import unicodedata

SEED = 20240305

# ---------------------------------------------------------------------------
# Helpers


def a_an(phrase):
    return ("an " if phrase[:1].lower() in "aeiou" else "a ") + phrase


def cap(text):
    return text[:1].upper() + text[1:]


SMALL_WORDS = {"a", "an", "and", "as", "at", "for", "in", "of", "on", "or", "the", "to", "with",
               "your", "by", "from", "that"}


def title_case(text):
    words = text.split()
    out = []
    for i, w in enumerate(words):
        if i > 0 and w.lower() in SMALL_WORDS:
            out.append(w.lower())
        else:
            out.append("-".join(part[:1].upper() + part[1:] for part in w.split("-")))
    return " ".join(out)


def slugify(text):
    folded = unicodedata.normalize("NFKD", text)
    folded = "".join(c for c in folded if not unicodedata.combining(c))
    folded = folded.replace("ø", "o").replace("æ", "ae")
    folded = re.sub(r"[^a-zA-Z0-9]+", "-", folded.lower())
    return folded.strip("-")


def plural(noun):
    if noun.endswith("y") and noun[-2:-1] not in "aeiou":
        return noun[:-1] + "ies"
    if noun.endswith(("s", "sh", "ch")):
        return noun + "es"
    return noun + "s"


# ---------------------------------------------------------------------------
# Colours, shared by the text and the illustrations

COLOURS = {
    "sage green": "#9caf88", "terracotta": "#c8704e", "navy blue": "#2a3d66",
    "warm white": "#efe7da", "charcoal": "#3d4147", "dusty pink": "#d9a5a0",
    "ochre": "#c99a3b", "forest green": "#2f5d45", "olive": "#7c7d45",
    "soft grey": "#b9bcbf", "cream and caramel": "#d9b48a", "teal": "#2d7a7a",
    "mustard": "#d4a72c", "deep navy": "#24365c", "black": "#2a2b30",
    "two-tone": "#6f8a7a", "crème brûlée": "#d8b27c", "blush": "#e8bfb5",
}
ACCENTS = ["#c8704e", "#d4a72c", "#2d7a7a", "#9c4f6b", "#4f6d9c", "#7c7d45", "#b5523b"]

# ---------------------------------------------------------------------------
# Text banks. Each topic has keyword parts, intros, sections, FAQs, quotes and
# closing paragraphs. Placeholders: {kw} keyword, {subject}, {subjects},
# {ms} modifier + subject, {a_ms} / {A_ms} with an article, {colour},
# {Colour}, {colour2}.

HOME = {
    "name": "home",
    "subjects": ["living room", "bedroom", "home office", "hallway", "reading nook",
                 "guest bedroom", "bathroom", "nursery", "loft", "entryway", "studio flat",
                 "attic bedroom", "snug", "teenage bedroom"],
    "mods": ["small", "cosy", "scandinavian", "mid-century", "japandi", "boho", "minimalist",
             "coastal", "industrial", "farmhouse", "art deco", "cottage", "sage green",
             "terracotta", "navy blue", "warm white", "dusty pink", "ochre", "forest green",
             "dark and moody", "rental-friendly", "budget"],
    "suffixes": ["ideas", "ideas", "decor ideas", "makeover", "layout ideas", "lighting ideas",
                 "storage ideas", "colour schemes", "design tips"],
    "features": ["a velvet sofa", "a brass floor lamp", "a reading chair by the window",
                 "a vintage sideboard", "a linen headboard", "built-in shelving",
                 "trailing plants", "a gallery wall"],
    "intros": [
        "{A_ms} does not need a big budget or a full renovation. Most of the difference comes "
        "from a handful of decisions made in the right order: light first, then layout, then "
        "colour, and only then the things you buy. This guide walks through each step with "
        "examples that work in real homes, not just in show flats.",
        "If your {subject} feels unfinished, you are not alone. It is usually the room that "
        "gets whatever furniture is left over. Here is how to turn it into {a_ms} with a clear "
        "idea behind it, using pieces you may already own and a few well-chosen additions.",
        "We asked three designers what makes {a_ms} work, and their answers were surprisingly "
        "similar: fewer, better pieces, a palette with one strong note, and lighting at three "
        "heights. Below you will find their advice, with practical lists and a simple plan you "
        "can follow over a few weekends.",
        "Searching for {kw}? You will find plenty of pretty pictures, but few that explain why "
        "a room works. In this article we take {a_ms} apart into the choices behind it, so "
        "that you can borrow the ideas rather than copy the photo.",
        "The best {subjects} are built slowly. Start with what the room has to do every day, "
        "add comfort and storage around that, and let the decoration come last. The ideas "
        "below follow the same order, from the practical to the personal.",
        "A few changes can make {a_ms} feel twice as welcoming. None of them is complicated; "
        "what matters is doing them together, so that light, colour and texture support each "
        "other instead of competing for attention.",
    ],
    "sections": [
        {"h": ["Start with the light", "Layer your lighting", "Get the lighting right first"],
         "p": ["Light changes how every colour and material in {a_ms} reads, so look at it "
               "before you choose anything else. Note where the sun falls in the morning and in "
               "the late afternoon, and which corners stay dim all day. Those dim corners are "
               "where lamps will do most of the work.",
               "Plan for three layers: a general light for cleaning and busy moments, task "
               "lights where you read or work, and low accent lights that make the room warm in "
               "the evening. A single ceiling pendant, however beautiful, will always flatten a "
               "room on its own.",
               "Warm bulbs around 2700 K suit most living spaces. Keep cooler light for places "
               "where you need to see detail, and put as many lamps as you can on dimmers or "
               "smart plugs, so the room can shift from bright to cosy without anyone getting "
               "up."],
         "ul": ["<strong>Swap the shade:</strong> a larger fabric shade softens the glare of an "
                "existing pendant.",
                "<strong>Add a floor lamp</strong> beside the chair you actually sit in, not the "
                "one that looks best in photos.",
                "<strong>Use a picture light</strong> to turn a single print into a focal point.",
                "<strong>Hide LED strips</strong> under shelves or behind a headboard for a glow "
                "without visible bulbs.",
                "<strong>Match the colour temperature</strong> of every bulb in the room, so "
                "that nothing looks grey or yellow by comparison.",
                "<strong>Try plug-in wall lights</strong> if you rent: no rewiring, and the "
                "cable can be painted to match the wall.",
                "<strong>Put lamps on timers</strong> so the room is lit when you come home on "
                "dark winter evenings."]},
        {"h": ["Build the colour palette", "Choose a palette that lasts",
               "Colours that work together"],
         "p": ["For {a_ms}, pick one main colour for the largest surfaces, a second for "
               "furniture and textiles, and a single accent that appears at least three times "
               "around the room. Repetition is what makes a palette look intended rather than "
               "accidental.",
               "{Colour} works well here because it is calm without being cold. Pair it with "
               "natural wood and off-white, and let a small amount of {colour2} carry the "
               "contrast in cushions, a vase or a picture frame.",
               "Test paint on large sample boards and move them around the room for a few days. "
               "A colour that looks perfect at noon can turn muddy by evening, and a "
               "north-facing room makes every shade a little cooler."],
         "table": "palette"},
        {"h": ["Plan the layout", "Get the layout working", "Arrange for how you live"],
         "p": ["Measure the room and draw it to scale, including doors, radiators and sockets. "
               "It takes twenty minutes and saves the classic mistakes: a sofa that blocks a "
               "radiator, a bed that meets the door, a desk with no socket in reach.",
               "Keep the main walkways at least 90 cm wide and leave 40 to 50 cm between a sofa "
               "and a coffee table. In {a_subject} that feels cramped, floating one piece of "
               "furniture away from the wall often does more than removing it."],
         "ol": ["Mark the routes people walk through the room and keep them clear.",
                "Place the largest piece first, usually facing the focal point or the window.",
                "Add seating and surfaces within easy reach of each other.",
                "Choose a rug large enough for at least the front legs of the furniture.",
                "Add lighting where the layout has created dark corners.",
                "Live with it for a week, and only then buy the final pieces."]},
        {"h": ["Storage that hides in plain sight", "Smart storage ideas",
               "Make room for everything"],
         "p": ["Clutter is the quickest way to make {a_ms} feel smaller than it is. The goal is "
               "not to own less, but to give every object a home that is easy to reach and easy "
               "to put back.",
               "Look for the awkward spaces first: the alcove beside a chimney breast, the wall "
               "above a door, the gap under the stairs. Made-to-measure storage in these spots "
               "costs less than you might expect and adds a lot."],
         "ul": ["<strong>Go tall:</strong> floor-to-ceiling shelving draws the eye up and holds "
                "far more than low units.",
                "<strong>Closed storage below, open shelves above,</strong> so that the busiest "
                "things are out of sight.",
                "<strong>Use the space under the bed or sofa</strong> for seasonal things in "
                "lidded boxes.",
                "<strong>Add hooks by the door</strong> for bags and keys, so they never land on "
                "a table.",
                "<strong>Pick furniture that works twice:</strong> an ottoman with a lid, a "
                "bench with drawers, a headboard with a shelf.",
                "<strong>Paint built-ins the wall colour</strong> so that they read as "
                "architecture instead of furniture.",
                "<strong>Keep one basket for clutter</strong> and empty it once a week."]},
        {"h": ["Textiles and texture", "Add warmth with texture", "Layer soft materials"],
         "p": ["A room with a single texture looks flat in photographs and feels flat in "
               "person. Mix at least three: something smooth like glazed ceramic, something "
               "nubby like wool or bouclé, and something natural like rattan, linen or raw "
               "wood.",
               "Textiles are also the cheapest way to change {a_subject} with the seasons. Swap "
               "heavy throws and velvet cushions for linen and cotton in spring, and bring the "
               "wool back in October."],
         "h3": [("Rugs", "Buy the largest rug the budget allows. A rug that is too small makes "
                 "furniture look as if it is floating, while a generous one pulls the whole "
                 "arrangement together."),
                ("Curtains", "Hang curtain poles 10 to 15 cm above the window frame and let the "
                 "fabric just touch the floor. The window will look taller and the room more "
                 "finished."),
                ("Cushions and throws", "Stick to two or three patterns at different scales, "
                 "linked by one shared colour. Odd numbers of cushions look relaxed; even "
                 "numbers look tailored."),
                ("Bedding", "Crisp cotton percale stays cool in summer, while washed linen "
                 "looks better the more creased it gets. Keep a spare set in a drawer near the "
                 "bed.")]},
        {"h": ["Where to spend and where to save", "A realistic budget",
               "Making the budget go further"],
         "p": ["You do not need to buy everything at once. Spend on the pieces you touch every "
               "day and that are hard to replace, and save on the things that are easy to "
               "change when your taste moves on."],
         "table": "budget"},
        {"h": ["Quick wins for a weekend", "Small changes, big difference", "Weekend projects"],
         "p": ["Not every improvement needs a plan. These small jobs each take an afternoon or "
               "less and make {a_ms} feel cared for.",
               "Start with the jobs that cost nothing, then spend on the one or two that will "
               "make the biggest difference to how the room feels in the evening."],
         "ul": ["Repaint the skirting boards and door frames a shade darker than the walls.",
                "Replace dated switch plates with brushed brass or matt black ones.",
                "Hang one large mirror opposite the window to bounce light around.",
                "Group small frames into a tight gallery wall above a sideboard.",
                "Add a trailing plant to the top of a bookcase.",
                "Change the cabinet and drawer handles.",
                "Clear every flat surface and put back only three things on each.",
                "Move the furniture a few centimetres away from the walls."]},
        {"h": ["Common mistakes to avoid", "What not to do", "Mistakes we see again and again"],
         "p": ["Even well-planned rooms fall into the same traps. Most of them are easy to fix "
               "once you notice them.",
               "We see the same few problems in almost every {subject} we visit, whatever the "
               "style or budget."],
         "ul": ["<strong>Hanging art too high.</strong> The centre of a picture should sit "
                "around 150 cm from the floor.",
                "<strong>Pushing everything against the walls.</strong> It leaves a dead zone "
                "in the middle of the room.",
                "<strong>Buying a matching set.</strong> A sofa, chair and table from one range "
                "rarely look as good as a mix.",
                "<strong>Ignoring the ceiling.</strong> A painted ceiling can be the boldest "
                "move in a small room.",
                "<strong>Choosing paint from a tiny chip.</strong> Always test a large sample "
                "in the room itself.",
                "<strong>Too many small accessories.</strong> A few larger pieces look calmer "
                "than dozens of small ones."]},
        {"h": ["Make it personal", "Add character", "Finish with things you love"],
         "p": ["The last layer is the one no catalogue can supply: books you have read, pottery "
               "from a trip, a chair that belonged to someone you love. Give these things space "
               "to be seen rather than filling every shelf.",
               "If a corner still feels empty, resist buying something just to fill it. Leave "
               "it for a few weeks; the right object usually turns up at a market or in a "
               "drawer you had forgotten about.",
               "Art does not have to be expensive to look good. A large, simple frame with a "
               "generous mount makes a postcard, a botanical print or a child's drawing look "
               "deliberate."]},
    ],
    "faq": [
        ("How long does a {subject} makeover take?",
         "Most of the ideas here fit into two or three weekends. Painting and rearranging take a "
         "weekend; new furniture depends on delivery times."),
        ("What is the cheapest way to update {a_ms}?",
         "Paint, lighting and textiles. Together they change the mood of a room more than any "
         "single piece of furniture."),
        ("Can I do this in a rented home?",
         "Yes. Focus on lamps, rugs, curtains and freestanding storage, and ask before painting; "
         "many landlords agree if the walls go back to neutral when you leave."),
        ("Which colours make a small room look bigger?",
         "Pale colours help, but a single colour on walls, woodwork and ceiling helps more: "
         "without visible edges, the eye cannot measure the room."),
    ],
    "quotes": [
        ("Most rooms need less furniture and more lamps. Start by taking one thing out.",
         "Marta Ilves, interior designer"),
        ("Choose the colour of the ceiling as carefully as the walls. In a small room it is "
         "the largest surface you have.", "Jonah Pereira, colour consultant"),
        ("A room feels finished when you stop noticing the furniture and start noticing the "
         "light.", "Alba Kristensen, stylist"),
        ("Buy the rug first. It is far easier to choose paint to match a rug than the other "
         "way round.", "Theo Marchetti, designer"),
        ("Comfort is the style. If nobody wants to sit in the chair, it is sculpture, not "
         "furniture.", "Ines Okafor, furniture maker"),
    ],
    "closers": [
        "{A_ms} comes together in layers. Sort out light and layout first, settle on a palette, "
        "then add texture and the things that make the room yours. Take your time with the last "
        "step; it is the one people remember.",
        "Treat these ideas as a menu rather than a checklist. Pick the two or three that solve "
        "the problems your {subject} actually has, try them for a few weeks, and build from "
        "there.",
        "There is no single right way to design {a_ms}. If the room is comfortable, easy to "
        "keep tidy and well lit at night, you have already done the hard part; the rest is "
        "decoration.",
    ],
}

GARDEN = {
    "name": "garden",
    "subjects": ["balcony garden", "patio", "small backyard", "front garden", "vegetable patch",
                 "herb garden", "cottage border", "shade garden", "courtyard garden",
                 "roof terrace", "wildlife pond", "raised bed garden", "container garden",
                 "gravel garden", "allotment"],
    "mods": ["low-maintenance", "mediterranean", "japanese-style", "wildlife-friendly",
             "drought-tolerant", "cottage-style", "modern", "budget", "north-facing",
             "family-friendly", "small", "sunny", "urban", "scented", "year-round"],
    "suffixes": ["ideas", "ideas", "design ideas", "planting ideas", "layout ideas", "makeover",
                 "plant list"],
    "features": ["a timber bench", "raised oak beds", "a small pond", "festoon lights",
                 "terracotta pots", "a brick path", "a rose arch", "lavender and gravel"],
    "intros": [
        "A good {subject} starts with looking, not buying. Spend a week noticing where the sun "
        "falls, where water collects after rain and where you actually like to sit. Those "
        "observations will shape {a_ms} far more than any plant list.",
        "Whether you have a few square metres of paving or a long strip of lawn, {a_ms} is "
        "within reach. The ideas below cover layout, planting and year-round care, with lists "
        "you can take to the garden centre.",
        "Gardens reward patience. {A_ms} planted this spring will look thin in its first "
        "summer, full in its second and settled by its third. Plan for that timeline and you "
        "will spend less and enjoy it more.",
        "Looking for {kw}? We have gathered the planting combinations, materials and habits "
        "that make outdoor spaces look good in every season, not only in June.",
        "The most successful {subjects} we have visited share one thing: a clear idea. Decide "
        "whether yours is for eating, growing, playing or simply sitting still, and let every "
        "other choice follow from that.",
        "It is easy to buy plants on impulse and harder to make them look like a garden. This "
        "guide to {kw} starts with structure and soil, then builds up the planting layer by "
        "layer.",
    ],
    "sections": [
        {"h": ["Read your site first", "Sun, soil and shelter", "Know your conditions"],
         "p": ["Before choosing a single plant, find out what you are working with. Check which "
               "way the space faces, how many hours of direct sun it gets in midsummer, and "
               "whether the soil is heavy clay, free-draining sand or something in between.",
               "Wind matters more than most people expect, especially on balconies and roof "
               "terraces. A screen of slatted timber or a row of tough grasses can make the "
               "difference between a spot you use and one you avoid.",
               "Dig a hole the depth of a spade and fill it with water. If it drains within an "
               "hour, most plants will be happy; if it is still full the next morning, choose "
               "plants that like moisture or build raised beds."]},
        {"h": ["Plants that earn their place", "A planting list to start with", "What to plant"],
         "p": ["For {a_ms}, choose plants that look good for more than one season. Evergreen "
               "structure, long-flowering perennials and a few bulbs give you interest from "
               "February to November.",
               "Repeat a small number of plants rather than buying one of everything. Three "
               "clumps of the same grass along a path will always look calmer than three "
               "different grasses."],
         "table": "plants"},
        {"h": ["Paths, paving and structure", "Hard landscaping basics",
               "Give the garden a framework"],
         "p": ["Hard landscaping is the skeleton of {a_ms}. Paths should be at least 90 cm wide "
               "for two people to walk side by side, and a seating area needs about 3 by 3 "
               "metres for a table and four chairs.",
               "Choose one main material and repeat it. Gravel, reclaimed brick and natural "
               "stone all age well, while too many finishes make a small space feel busy."],
         "ul": ["<strong>Gravel</strong> is cheap, drains freely and lets plants self-seed "
                "into it.",
                "<strong>Reclaimed brick</strong> suits cottage and traditional gardens and "
                "looks better with a little moss.",
                "<strong>Porcelain paving</strong> is hard-wearing and easy to clean, ideal for "
                "modern patios.",
                "<strong>Timber decking</strong> is warm underfoot but needs a yearly clean and "
                "oil.",
                "<strong>Stepping stones</strong> set into lawn or planting save money and feel "
                "informal.",
                "<strong>Raised beds</strong> in oak sleepers add height and make weeding easier "
                "on the back."]},
        {"h": ["A simple planting plan", "How to plant it up", "Planting step by step"],
         "p": ["Planting is quick once the ground is ready; the preparation is what makes the "
               "difference between plants that sulk and plants that romp away.",
               "Buy small plants in autumn or early spring. They establish faster than large "
               "ones and cost a fraction of the price."],
         "ol": ["Clear weeds and loosen the soil to a spade's depth.",
                "Spread two or three centimetres of garden compost over the whole bed.",
                "Set out the plants in their pots first, in groups of three or five.",
                "Put taller plants at the back or in the centre, low ones at the edges.",
                "Plant at the same depth as the pot, firm in and water well.",
                "Mulch with bark or compost to keep moisture in and weeds down.",
                "Water weekly in dry spells through the first summer."],
         "h3": [("Spacing", "Plant at the final spread given on the label, even if the bed looks "
                 "sparse at first. Fill the gaps with annuals for a season rather than "
                 "crowding the perennials."),
                ("Timing", "Autumn planting gives roots a head start while the soil is still "
                 "warm, but container-grown plants can go in at almost any time if you keep "
                 "them watered.")]},
        {"h": ["A year of care", "Seasonal jobs", "The care calendar"],
         "p": ["Most of the work in {a_ms} happens in a few short bursts. This calendar keeps "
               "it manageable."],
         "table": "calendar"},
        {"h": ["Water wisely", "Watering and soil health", "Feed the soil, not the plant"],
         "p": ["Water deeply and less often. A thorough soak once or twice a week encourages "
               "roots to grow down, while a daily sprinkle keeps them near the surface, where "
               "they dry out.",
               "Fit a water butt to the nearest downpipe; one roof can fill it after a single "
               "heavy shower. Rainwater is better for most plants than tap water, and it costs "
               "nothing.",
               "Healthy soil does most of the work for you. A yearly mulch of homemade compost "
               "feeds the worms, which open up the soil and carry nutrients down to the "
               "roots."]},
        {"h": ["Invite wildlife in", "A garden for wildlife", "Bees, birds and hedgehogs"],
         "p": ["Even the smallest {subject} can support a surprising amount of life. A few "
               "changes make it friendlier without making it messy."],
         "ul": ["Leave a 13 cm gap under a fence so hedgehogs can pass between gardens.",
                "Plant single flowers rather than doubles; bees can reach the nectar.",
                "Add a shallow dish of water with a stone in it for insects to land on.",
                "Let one corner grow a little wild, with a log pile underneath.",
                "Choose plants that flower in early spring and late autumn, when food is "
                "scarce.",
                "Avoid pesticides; birds and ground beetles will deal with most pests."]},
        {"h": ["Enjoy it after dark", "Lighting for summer evenings", "Outdoor lighting"],
         "p": ["A few well-placed lights extend the day by hours. Uplight one tree or a "
               "textured wall rather than flooding the whole space, and keep the light warm and "
               "low so that the garden still feels like a garden.",
               "Solar lights have improved a lot, but for seating areas a low-voltage system on "
               "a timer is more reliable. Festoon lights strung above a table are the quickest "
               "way to make {a_ms} feel like an outdoor room."]},
    ],
    "faq": [
        ("When is the best time to start?",
         "Autumn and early spring are ideal for planting, while paths and paving can be laid "
         "whenever the ground is neither frozen nor waterlogged."),
        ("How much maintenance will it need?",
         "Expect an hour or two a week in summer and very little in winter, less if you mulch "
         "well and choose plants that suit your soil."),
        ("Can I grow food in a small space?",
         "Yes: herbs, salad leaves, tomatoes and strawberries all do well in containers on a "
         "sunny balcony or patio."),
        ("Do I need a lawn?",
         "Not at all. Gravel, planting and a generous seating area often suit a small garden "
         "better, and they never need mowing."),
    ],
    "quotes": [
        ("Plant in threes and fives, and then plant some more. Gardens fail from being too "
         "timid, not too bold.", "Ruth Abernethy, garden designer"),
        ("The best tool in the garden is a chair. Sit in it for a season before you change "
         "anything.", "Kenji Albers, landscape architect"),
        ("Soil first, plants second, ornaments never.", "Delia Moyo, head gardener"),
        ("If a plant keeps dying in the same spot, the spot is telling you something.",
         "Sam Whitlow, nursery owner"),
    ],
    "closers": [
        "{A_ms} is never finished, and that is the pleasure of it. Start with structure and a "
        "few reliable plants, watch how the space behaves through a full year, and adjust as "
        "you go.",
        "Pick one area to start with, get it right, and let the rest of the garden follow. "
        "Good soil, the right plant in the right place and somewhere to sit will carry you a "
        "long way.",
        "Gardens are built season by season. Keep notes, take photos from the same spot each "
        "month, and you will soon see which ideas work in your {subject}.",
    ],
}

KITCHEN = {
    "name": "kitchen",
    "subjects": ["kitchen", "small kitchen", "galley kitchen", "open-plan kitchen",
                 "family kitchen", "kitchen-diner", "pantry", "breakfast nook", "dining room",
                 "utility room", "kitchen island", "cottage kitchen"],
    "mods": ["sage green", "navy blue", "warm white", "black", "two-tone", "terracotta", "olive",
             "shaker", "scandinavian", "industrial", "farmhouse", "modern", "retro",
             "mediterranean", "small", "budget", "rental-friendly", "teal", "mustard"],
    "suffixes": ["ideas", "ideas", "cabinet ideas", "storage ideas", "lighting ideas",
                 "makeover", "layout ideas", "colour schemes", "splashback ideas"],
    # Suffixes that only make sense for a whole kitchen.
    "room_suffixes": ["cabinet ideas", "splashback ideas"],
    "rooms": ["kitchen", "small kitchen", "galley kitchen", "open-plan kitchen", "family kitchen",
              "kitchen-diner", "cottage kitchen"],
    "features": ["pendant lights over the island", "open oak shelves", "a range cooker",
                 "a butler sink", "glass-fronted cabinets", "a breakfast bar",
                 "a copper pan rail", "zellige tiles"],
    "intros": [
        "The kitchen works harder than any other room, so {a_ms} has to be practical before "
        "it is pretty. Happily, the two are rarely in conflict: good layout, sensible storage "
        "and honest materials tend to look good too.",
        "Planning {a_ms}? It pays to think about how you cook before you think about cabinet "
        "colours. Do you bake at weekends, cook for a crowd, or mostly assemble quick dinners? "
        "The answer changes almost every decision below.",
        "A new kitchen is one of the biggest purchases most households make, but a lot can be "
        "done without replacing everything. This guide to {kw} covers both: what to change if "
        "you are starting from scratch, and what to refresh if you are not.",
        "We have stood in a lot of kitchens, and the ones people love are rarely the most "
        "expensive. They are the ones where the kettle, the bin and the cutlery drawer are "
        "exactly where your hands expect them. Here is how to get {a_ms} to that point.",
        "From worktops to pendant lights, {a_ms} is a series of small decisions that add up. "
        "Take them one at a time, in the order below, and the result will feel calm, efficient "
        "and entirely yours.",
    ],
    "sections": [
        {"h": ["Plan the work zones", "Get the layout right", "Start with how you cook"],
         "p": ["Think in zones rather than the old work triangle: a prep zone with the longest "
               "run of clear worktop, a cooking zone around the hob, a cleaning zone at the "
               "sink and a storage zone for food. Keep the prep zone between sink and hob if "
               "you can.",
               "Allow at least 100 cm between facing runs of units, or 120 cm if two people "
               "cook together. Where there is less room than that, favour drawers over doors: "
               "they open into a smaller space and show everything at once."],
         "ol": ["List everything you do in the kitchen on a typical day.",
                "Mark the fixed points: window, doors, water supply and extraction.",
                "Place the sink first, usually under or near the window.",
                "Keep the hob at least 30 cm from any tall unit and away from the doorway.",
                "Give the prep zone the longest uninterrupted stretch of worktop.",
                "Put the fridge at the edge of the layout, where it can be reached without "
                "crossing the cook."]},
        {"h": ["Cabinet colours that work", "Choosing cabinet colours",
               "Colour for cabinets and walls"],
         "p": ["{Colour} cabinets have become popular for a reason: they feel fresh without "
               "being stark, and they sit happily beside wood, brass and stone. If you are "
               "nervous, keep the wall units pale and use the stronger colour on the lower run "
               "or the island.",
               "The finish matters as much as the colour. Choose an eggshell or satin made for "
               "cabinetry; it wipes clean and resists the knocks of daily use far better than "
               "wall paint."],
         "table": "cabinets"},
        {"h": ["Worktops compared", "Choosing a worktop", "Worktop materials"],
         "p": ["The worktop takes more wear than any other surface in {a_ms}. Here is how the "
               "main materials compare.",
               "Order samples and live with them for a week: put a mug of coffee on each, cut "
               "a lemon on them, and see which one still looks good on Friday."],
         "table": "worktops"},
        {"h": ["Storage that works hard", "Clever kitchen storage", "A place for everything"],
         "p": ["Good kitchen storage is about reach. Everyday things belong between hip and "
               "shoulder height; heavy pans go in deep drawers below; the roasting tin you use "
               "at Christmas can live on the top shelf."],
         "ul": ["<strong>Deep pan drawers</strong> instead of cupboards under the hob.",
                "<strong>A tall larder unit</strong> with internal drawers for dry food.",
                "<strong>Rails and hooks</strong> on the splashback for utensils and mugs.",
                "<strong>Drawer dividers</strong> for cutlery, knives and spices.",
                "<strong>A pull-out bin</strong> with separate recycling sections under the "
                "sink.",
                "<strong>Open shelves</strong> for the plates and glasses you use every day.",
                "<strong>Corner carousels</strong> so nothing gets lost in a blind corner.",
                "<strong>A narrow tray cupboard</strong> beside the oven for boards and baking "
                "sheets."]},
        {"h": ["Light the kitchen in layers", "Kitchen lighting",
               "Lighting for cooking and eating"],
         "p": ["Under-cabinet lights are the most useful light in any kitchen: they shine "
               "straight onto the worktop, where ceiling spots only cast your shadow. Add "
               "pendants over the island or table, and keep one soft lamp for the evening.",
               "Over an island, hang pendants about 75 cm above the worktop and space them "
               "evenly, with at least 60 cm between them. Two larger pendants often look better "
               "than three small ones."]},
        {"h": ["Tiles and splashbacks", "The splashback", "Choosing tiles"],
         "p": ["The splashback is a small area, which makes it the best place to spend on "
               "something special. Handmade zellige, glossy metro tiles laid vertically or a "
               "single sheet of stone all give {a_ms} a focal point.",
               "Keep the grout in mind: a contrasting grout shows off the pattern of the tiles, "
               "while a matching one makes the wall read as one calm surface."],
         "h3": [("Metro tiles", "Classic, affordable and easy to lay. Try a vertical stack or "
                 "a herringbone pattern for something less expected."),
                ("Zellige", "Each tile is slightly uneven, which catches the light beautifully. "
                 "Expect some variation in colour between batches."),
                ("A sheet of glass or stone", "No grout lines to clean, and a single sheet "
                 "behind the hob looks very sleek. It costs more to cut around sockets.")]},
        {"h": ["Refresh on a budget", "Update without replacing", "A kitchen refresh for less"],
         "p": ["If the cabinet carcasses are sound, you can transform {a_ms} without a full "
               "refit. These jobs cost a fraction of new units."],
         "ul": ["Paint the existing doors with a primer and a hard-wearing cabinet paint.",
                "Replace the handles and the tap; they are touched more than anything else.",
                "Swap a tired laminate worktop for solid oak or a stone-effect laminate.",
                "Add a new splashback over the old tiles with tile-on-tile adhesive.",
                "Fit under-cabinet LED strips and a new pendant.",
                "Take the doors off one wall unit and turn it into open shelving."]},
        {"h": ["Make room to sit", "A place to eat", "Seating and dining"],
         "p": ["Even a small kitchen benefits from one place to sit: a stool at the end of a "
               "run, a drop-leaf table against the wall or a built-in bench in a corner. It "
               "turns the kitchen from a workplace into the room everyone drifts to.",
               "Allow 60 cm of table width per person and leave 90 cm behind chairs so people "
               "can get past. A bench on one side saves space and seats more children than "
               "chairs ever will."]},
    ],
    "faq": [
        ("How long does a kitchen refit take?",
         "A full refit usually takes four to six weeks once the units arrive; a paint-and-"
         "hardware refresh fits into a long weekend."),
        ("Which worktop is the most practical?",
         "Quartz is the easiest to live with; oak is the warmest but needs oiling; laminate "
         "gives the most for the money."),
        ("Are open shelves a good idea?",
         "In moderation. One or two shelves for everyday plates and glasses look lovely and "
         "stay dust-free because they are used daily."),
        ("What size should a kitchen island be?",
         "At least 90 by 180 cm to be useful, with a clear 100 cm all the way round it."),
    ],
    "quotes": [
        ("Design the kitchen around the bin and the kettle. Everything else is easier.",
         "Priya Lund, kitchen designer"),
        ("Drawers, not doors. Every client who chose drawers thanked me a year later.",
         "Felix Navarro, cabinetmaker"),
        ("A good kitchen is one you can cook in with the lights half off and still find the "
         "salt.", "Oona Haldane, chef"),
        ("Spend on what you touch: the tap, the handles, the edge of the worktop.",
         "Grégoire Blanc, architect"),
    ],
    "closers": [
        "A well-planned kitchen does not draw attention to itself; it simply makes cooking and "
        "gathering easier. Get the zones and the storage right, choose durable surfaces, and "
        "let colour and lighting add the personality.",
        "Whether you are starting from bare walls or refreshing what you have, take the "
        "decisions in order: layout, storage, surfaces, light, then colour. {A_ms} built that "
        "way will still work in ten years.",
        "Borrow the ideas that solve your problems and leave the rest. The best kitchens are "
        "built around the people who use them, not around a photograph.",
    ],
}

TABLES = {
    "palette": ("A palette at a glance", ["Where", "Colour", "Finish"], lambda c: [
        ["Walls", cap(c["colour"]), "Matt or eggshell"],
        ["Woodwork and doors", "Soft white, or the wall colour one shade darker", "Satin"],
        ["Large furniture", "Oak, walnut or " + c["colour2"], "Oiled or natural"],
        ["Textiles", cap(c["colour2"]) + " and oatmeal", "Linen, wool, bouclé"],
        ["Accents", "Brass, smoked glass or glazed stoneware", "Polished or glazed"],
        ["Ceiling", "Warm white", "Flat matt"],
    ]),
    "budget": ("Spend or save?", ["Item", "Spend or save", "Why"], lambda c: [
        ["Sofa or bed", "Spend", "Used every day for a decade; comfort matters more than "
         "fashion."],
        ["Paint", "Save", "Mid-range paint in the right colour beats premium paint in the wrong "
         "one."],
        ["Lighting", "Spend a little", "Good lamps last, and warm light changes everything."],
        ["Cushions and throws", "Save", "Easy to swap with the seasons."],
        ["Rug", "Spend", "A large natural rug outlives most other purchases."],
        ["Art", "Save", "Frame postcards and prints; the frame does the work."],
        ["Storage", "Spend wisely", "Well-made storage adds value to the home itself."],
    ]),
    "plants": ("Reliable plants", ["Plant", "Light", "Height", "Best season"], lambda c: c["rng"].sample([
        ["Lavender", "Full sun", "40–60 cm", "Summer"],
        ["Hardy geranium", "Sun or part shade", "30–50 cm", "Late spring to autumn"],
        ["Japanese forest grass", "Part shade", "30 cm", "Summer to autumn"],
        ["Salvia 'Caradonna'", "Full sun", "50 cm", "Early summer"],
        ["Hellebore", "Shade", "40 cm", "Late winter"],
        ["Verbena bonariensis", "Full sun", "150 cm", "Late summer"],
        ["Clipped yew", "Sun or shade", "As clipped", "All year"],
        ["Male fern", "Shade", "60–90 cm", "Spring to autumn"],
        ["Rosemary", "Full sun", "60–100 cm", "All year"],
        ["Catmint", "Full sun", "40 cm", "Summer"],
        ["Heuchera", "Part shade", "30 cm", "All year"],
        ["Alliums", "Full sun", "60–90 cm", "Early summer"],
        ["Thyme", "Full sun", "10 cm", "Summer"],
        ["Star jasmine", "Sun or part shade", "Climber", "Summer scent"],
    ], c["rng"].randint(4, 7))),
    "calendar": ("The year at a glance", ["Season", "Main jobs"], lambda c: [
        ["Early spring", "Cut back last year's growth, divide crowded perennials, spread "
         "compost."],
        ["Late spring", "Plant summer containers, stake tall plants, watch for slugs."],
        ["Summer", "Water in the evening, deadhead to prolong flowering, pick herbs often."],
        ["Autumn", "Plant bulbs and shrubs, collect seed, rake leaves into leaf mould."],
        ["Winter", "Leave seed heads for the birds, clean tools, plan next year."],
    ]),
    "cabinets": ("Cabinet colours and what goes with them",
                 ["Cabinet colour", "Pairs well with", "Feels"], lambda c: c["rng"].sample([
        ["Sage green", "Oak, brass, white marble", "Calm and natural"],
        ["Deep navy", "Walnut, polished nickel, white quartz", "Classic and tailored"],
        ["Warm white", "Terracotta tiles, pale wood", "Bright and timeless"],
        ["Charcoal", "Concrete, black steel, open shelves", "Modern and moody"],
        ["Olive", "Reclaimed wood, unlacquered brass", "Relaxed and earthy"],
        ["Dusty pink", "Terrazzo, white oak", "Soft and playful"],
        ["White over green", "Brass rails, butcher block", "Light above, grounded below"],
        ["Natural oak", "Cream walls, stoneware, linen", "Warm and Scandinavian"],
    ], c["rng"].randint(4, 6))),
    "worktops": ("Worktop materials compared", ["Material", "Looks", "Care", "Cost"], lambda c: [
        ["Laminate", "Wide range, better every year", "Easy; no hot pans", "Low"],
        ["Solid oak", "Warm, softens with age", "Oil every few months", "Medium"],
        ["Quartz", "Even, consistent pattern", "Very easy; non-porous", "Medium to high"],
        ["Marble", "Veined, develops a patina", "Seal yearly; stains easily", "High"],
        ["Stainless steel", "Professional", "Scratches soon blend in", "Medium to high"],
        ["Terrazzo", "Speckled and playful", "Seal yearly", "Medium to high"],
    ]),
}

TOPICS = [HOME, GARDEN, KITCHEN]

# Titles made from the keyword's base (modifier + subject), by suffix.
TITLE_PATTERNS = {
    "ideas": ["{n} {Base} Ideas That Feel Fresh", "{n} {Base} Ideas for Every Budget",
              "{Base} Ideas We Keep Coming Back To", "{n} {Base} Ideas to Steal This Year",
              "{Base}: {n} Ideas from Real Homes"],
    "decor ideas": ["{n} {Base} Decor Ideas, from Lighting to Textiles",
                    "How to Decorate {a_Base}"],
    "design ideas": ["{n} {Base} Design Ideas to Try", "Designing {a_Base}, Step by Step"],
    "planting ideas": ["What to Plant in {a_Base}", "{n} Planting Ideas for {a_Base}"],
    "makeover": ["{a_Base} Makeover in Three Weekends", "Our {Base} Makeover, Before and After"],
    "layout ideas": ["{n} {Base} Layouts That Work", "How to Lay Out {a_Base}"],
    "lighting ideas": ["How to Light {a_Base}", "{n} {Base} Lighting Ideas for Dark Evenings"],
    "storage ideas": ["{n} Clever {Base} Storage Ideas", "Storage Ideas for {a_Base}"],
    "colour schemes": ["{n} {Base} Colour Schemes That Work",
                       "Choosing Colours for {a_Base}"],
    "design tips": ["{Base}: {n} Design Tips from the Pros", "{n} Tips for {a_Base}"],
    "cabinet ideas": ["{n} {Base} Cabinet Ideas", "Cabinets for {a_Base}: Colours and Styles"],
    "splashback ideas": ["{n} {Base} Splashback Ideas", "Tiles for {a_Base}"],
    "plant list": ["The Best Plants for {a_Base}", "{n} Plants for {a_Base}"],
}

# Awkward rows, per topic: keyword, slug (None: derived), title (None: no
# generated title), and where in the topic's block they go.
AWKWARD = {
    "home": [
        {"keyword": "bed & breakfast guest bedroom ideas", "slug": "bed-&-breakfast-guest-bedroom",
         "title": 'Bed & Breakfast Style: A Guest Room Your Friends Will "Book" Again',
         "subject": "guest bedroom", "mod": "bed & breakfast", "images": 6},
        {"keyword": "crème brûlée bedroom colour schemes", "title": None,
         "subject": "bedroom", "mod": "crème brûlée"},
        {"keyword": "kids' bedroom storage ideas", "title": "Kids' Bedroom Storage That "
         "Actually Gets Used", "subject": "kids' bedroom", "mod": ""},
        {"keyword": "über-cosy   reading nook ideas", "title": None,
         "subject": "reading nook", "mod": "über-cosy"},
    ],
    "garden": [
        {"keyword": "дача vegetable patch ideas", "slug": "dacha-vegetable-patch-ideas",
         "title": None, "subject": "vegetable patch", "mod": "dacha-style"},
        {"keyword": "jardín seco gravel garden ideas", "title": "Jardín Seco: A Dry Gravel "
         "Garden That Thrives Without Watering", "subject": "gravel garden", "mod": "dry"},
        {"keyword": "how to design a small north-facing courtyard garden with year-round "
         "colour and very little maintenance", "slug": "north-facing-courtyard-year-round",
         "title": None, "subject": "courtyard garden", "mod": "north-facing"},
    ],
    "kitchen": [
        {"keyword": "café-style breakfast nook ideas", "title": "Café-Style Breakfast Nooks "
         "for Slow Weekend Mornings", "subject": "breakfast nook", "mod": "café-style"},
        {"keyword": "butler's pantry ideas", "title": None, "subject": "butler's pantry",
         "mod": ""},
        {"keyword": "kitchen islands: yes or no?", "slug": "kitchen-islands-yes-or-no",
         "title": 'Kitchen Islands & Breakfast Bars: "Yes" or "No"?',
         "subject": "kitchen island", "mod": ""},
    ],
}

# Dates the tool cannot read, stored as they are.
BAD_DATES = ["05/03/2024", "2023-02-29 08:00:00"]

# ---------------------------------------------------------------------------
# Illustrations


def svg_data_url(svg):
    return "data:image/svg+xml;base64," + base64.b64encode(svg.encode("utf-8")).decode("ascii")


def shade(hex_colour, factor):
    """Darkens (factor < 1) or lightens (factor > 1) a #rrggbb colour."""
    r, g, b = (int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))
    if factor < 1:
        r, g, b = (int(v * factor) for v in (r, g, b))
    else:
        r, g, b = (int(v + (255 - v) * (factor - 1)) for v in (r, g, b))
    return "#%02x%02x%02x" % (r, g, b)


# Each drawing shows the thing its caption names, in a room, a garden or a
# kitchen; the random generator varies colours and positions, so no two
# pictures of an article are the same.


def svg(body, defs=""):
    return ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1200 800">'
            + (f"<defs>{defs}</defs>" if defs else "") + body + "</svg>")


def room(rng, main):
    """Wall, floor and skirting of an interior; the wall takes the scheme's colour."""
    wall = rng.choice([shade(main, 1.55), shade(main, 1.7), "#efe7da", "#f2ece4"])
    floor = rng.choice(["#b98c5e", "#a47b55", "#c9a27a", "#8f6b4d"])
    boards = "".join(f'<path d="M{x} 610L{x - 90} 800" stroke="{shade(floor, 0.85)}" '
                     f'stroke-width="3"/>' for x in range(60, 1300, 150))
    return (f'<rect width="1200" height="800" fill="{wall}"/>'
            f'<rect y="610" width="1200" height="190" fill="{floor}"/>{boards}'
            f'<rect y="598" width="1200" height="14" fill="{shade(wall, 0.86)}"/>')


def window(x, y, w, h):
    return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="4" fill="#cfe3ee" '
            f'stroke="#fbfaf7" stroke-width="16"/>'
            f'<path d="M{x + w // 2} {y}v{h}M{x} {y + h // 2}h{w}" stroke="#fbfaf7" '
            f'stroke-width="10"/>')


def plant(x, y, scale=1.0, pot="#b5654a", leaf="#4f7a52"):
    s = scale
    return (f'<path d="M{x - 30 * s} {y}h{60 * s}l-10 {80 * s}h{-40 * s}z" fill="{pot}"/>'
            f'<g fill="{leaf}"><ellipse cx="{x}" cy="{y - 60 * s}" rx="{26 * s}" ry="{62 * s}"/>'
            f'<ellipse cx="{x - 30 * s}" cy="{y - 40 * s}" rx="{20 * s}" ry="{48 * s}" '
            f'transform="rotate(-28 {x - 30 * s} {y - 40 * s})"/>'
            f'<ellipse cx="{x + 30 * s}" cy="{y - 40 * s}" rx="{20 * s}" ry="{48 * s}" '
            f'transform="rotate(28 {x + 30 * s} {y - 40 * s})"/></g>')


def frame(x, y, w, h, fill):
    return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{fill}" stroke="#3a3a3a" '
            f'stroke-width="8"/>')


def flipped(rng, body):
    if rng.random() < 0.5:
        return f'<g transform="translate(1200 0) scale(-1 1)">{body}</g>'
    return body


def sofa(x, y, colour, accent):
    return (f'<rect x="{x}" y="{y}" width="520" height="120" rx="38" fill="{shade(colour, 0.85)}"/>'
            f'<rect x="{x - 20}" y="{y + 70}" width="560" height="150" rx="40" fill="{colour}"/>'
            f'<rect x="{x + 40}" y="{y + 30}" width="130" height="80" rx="22" '
            f'fill="{shade(accent, 1.25)}"/>'
            f'<rect x="{x + 350}" y="{y + 30}" width="130" height="80" rx="22" '
            f'fill="{shade(accent, 1.45)}"/>'
            f'<rect x="{x + 10}" y="{y + 215}" width="16" height="40" fill="#3a3a3a"/>'
            f'<rect x="{x + 494}" y="{y + 215}" width="16" height="40" fill="#3a3a3a"/>')


def armchair(x, y, colour):
    return (f'<rect x="{x}" y="{y}" width="230" height="200" rx="46" fill="{shade(colour, 0.85)}"/>'
            f'<rect x="{x - 30}" y="{y + 90}" width="290" height="150" rx="40" fill="{colour}"/>'
            f'<rect x="{x + 30}" y="{y + 110}" width="170" height="60" rx="20" '
            f'fill="{shade(colour, 1.2)}"/>'
            f'<rect x="{x - 10}" y="{y + 235}" width="14" height="45" fill="#3a3a3a"/>'
            f'<rect x="{x + 226}" y="{y + 235}" width="14" height="45" fill="#3a3a3a"/>')


def floor_lamp(x, shade_colour, glow=False):
    halo = (f'<circle cx="{x + 60}" cy="205" r="150" fill="#fff3c4" opacity=".55"/>'
            if glow else "")
    return (halo + f'<rect x="{x + 56}" y="250" width="8" height="400" fill="#b08d57"/>'
            f'<path d="M{x} 255h120l-28-95h-64z" fill="{shade_colour}"/>'
            f'<rect x="{x + 20}" y="640" width="80" height="12" rx="6" fill="#b08d57"/>')


def home_sofa(rng, main, accent):
    sx = rng.randint(360, 470)
    body = (room(rng, main) + window(rng.randint(60, 200), 110, 260, 320)
            + frame(sx + 200, 170, 150, 190, accent)
            + f'<ellipse cx="{sx + 260}" cy="705" rx="420" ry="52" fill="{shade(accent, 1.5)}"/>'
            + sofa(sx, 400, main, accent) + plant(1100, 580))
    return svg(flipped(rng, body))


def home_floor_lamp(rng, main, accent):
    cx = rng.randint(420, 560)
    body = (room(rng, main) + frame(cx + 330, 180, 130, 170, accent)
            + f'<ellipse cx="{cx + 140}" cy="700" rx="330" ry="48" fill="{shade(accent, 1.55)}"/>'
            + armchair(cx, 380, main)
            + f'<rect x="{cx + 320}" y="520" width="140" height="14" rx="6" fill="#8f6b4d"/>'
            f'<rect x="{cx + 385}" y="530" width="10" height="120" fill="#8f6b4d"/>'
            f'<rect x="{cx + 350}" y="488" width="60" height="32" rx="4" fill="{accent}"/>'
            + floor_lamp(cx - 200, "#f3e3b8", glow=True))
    return svg(flipped(rng, body))


def home_reading_chair(rng, main, accent):
    curtain = shade(accent, 1.3)
    body = (room(rng, main) + window(140, 90, 380, 460)
            + f'<path d="M90 70h70v560h-90q40-280 20-560z" fill="{curtain}"/>'
            f'<path d="M570 70h-70v560h90q-40-280-20-560z" fill="{curtain}"/>'
            f'<rect x="60" y="60" width="540" height="14" rx="7" fill="#3a3a3a"/>'
            + armchair(rng.randint(650, 760), 380, main)
            + f'<rect x="{rng.randint(960, 1010)}" y="560" width="110" height="90" rx="8" '
            f'fill="#8f6b4d"/><rect x="990" y="540" width="70" height="20" rx="3" fill="{accent}"/>'
            + plant(300, 640, 0.7))
    return svg(flipped(rng, body))


def home_sideboard(rng, main, accent):
    wood = rng.choice(["#8a5a3b", "#a0683f", "#6f4a33"])
    x = rng.randint(300, 420)
    doors = "".join(f'<rect x="{x + 20 + i * 150}" y="440" width="136" height="130" rx="6" '
                    f'fill="{shade(wood, 1.15)}" stroke="{shade(wood, 0.8)}" stroke-width="4"/>'
                    f'<circle cx="{x + 140 + i * 150}" cy="505" r="6" fill="#c9a35a"/>'
                    for i in range(4))
    body = (room(rng, main)
            + f'<circle cx="{x + 310}" cy="230" r="130" fill="#dfe9ee" stroke="#c9a35a" '
            f'stroke-width="14"/>'
            f'<rect x="{x}" y="420" width="620" height="170" rx="10" fill="{wood}"/>' + doors
            + f'<path d="M{x + 30} 590l-10 60M{x + 590} 590l10 60" stroke="{shade(wood, 0.7)}" '
            f'stroke-width="12"/>'
            f'<path d="M{x + 90} 420q-20-60 10-110h40q30 50 10 110z" fill="{accent}"/>'
            f'<path d="M{x + 120} 310q-40-90-90-130M{x + 120} 310q20-110 80-150" '
            f'stroke="#5d6b45" stroke-width="6" fill="none"/>'
            f'<rect x="{x + 460}" y="380" width="110" height="40" rx="4" fill="{shade(main, 0.7)}"/>'
            f'<rect x="{x + 470}" y="350" width="90" height="30" rx="4" fill="{shade(accent, 1.3)}"/>')
    return svg(flipped(rng, body))


def home_headboard(rng, main, accent):
    linen = rng.choice(["#d9cbb4", "#c9c2b5", "#e2d6c2", shade(main, 1.2)])
    x = rng.randint(300, 380)
    body = (room(rng, main)
            + f'<rect x="{x}" y="250" width="540" height="300" rx="40" fill="{linen}"/>'
            f'<path d="M{x + 180} 260v280M{x + 360} 260v280" stroke="{shade(linen, 0.9)}" '
            f'stroke-width="6"/>'
            f'<rect x="{x - 10}" y="470" width="560" height="150" rx="16" fill="#f7f5f0"/>'
            f'<rect x="{x + 40}" y="420" width="200" height="80" rx="30" fill="#ffffff"/>'
            f'<rect x="{x + 300}" y="420" width="200" height="80" rx="30" fill="#ffffff"/>'
            f'<path d="M{x - 10} 520h560v100h-560z" fill="{main}"/>'
            f'<rect x="{x - 10}" y="520" width="560" height="18" fill="{shade(main, 0.8)}"/>')
    for tx in (x - 190, x + 590):
        body += (f'<rect x="{tx}" y="470" width="140" height="150" rx="8" fill="#8f6b4d"/>'
                 f'<rect x="{tx + 62}" y="400" width="16" height="70" fill="#3a3a3a"/>'
                 f'<path d="M{tx + 25} 405h90l-18-70h-54z" fill="{shade(accent, 1.5)}"/>')
    return svg(body)


def home_shelving(rng, main, accent):
    wood = rng.choice(["#f4efe6", shade(main, 1.3), "#e7dccb"])
    books = []
    colours = [accent, shade(main, 0.7), "#2a3d66", "#c99a3b", "#9c4f6b", "#efe7da", "#3d4147"]
    for row in range(4):
        y = 180 + row * 110
        x = 250 + rng.randint(0, 40)
        while x < 900:
            if rng.random() < 0.12:
                books.append(plant(x + 40, y + 92, 0.45))
                x += 110
                continue
            w = rng.randint(22, 38)
            h = rng.randint(62, 92)
            books.append(f'<rect x="{x}" y="{y + 96 - h}" width="{w}" height="{h}" '
                         f'fill="{rng.choice(colours)}"/>')
            x += w + 3
    shelves = "".join(f'<rect x="220" y="{276 + r * 110}" width="760" height="14" fill="{shade(wood, 0.8)}"/>'
                      for r in range(4))
    body = (room(rng, main)
            + f'<rect x="200" y="140" width="800" height="470" fill="{wood}" '
            f'stroke="{shade(wood, 0.8)}" stroke-width="20"/>' + "".join(books) + shelves
            + armchair(1010, 400, main))
    return svg(flipped(rng, body))


def home_trailing_plants(rng, main, accent):
    body = room(rng, main) + window(rng.randint(420, 520), 120, 320, 360)
    for sx, sy in ((120, 180), (860, 240)):
        body += f'<rect x="{sx}" y="{sy + 70}" width="240" height="14" fill="#8f6b4d"/>'
        for px in (sx + 50, sx + 170):
            body += (f'<path d="M{px - 32} {sy + 10}h64l-10 60h-44z" fill="{accent}"/>')
            for k in range(3):
                vx = px - 20 + k * 20
                length = rng.randint(160, 300)
                body += (f'<path d="M{vx} {sy + 20}q{rng.randint(-30, 30)} {length // 2} 0 {length}" '
                         f'stroke="#4f7a52" stroke-width="5" fill="none"/>')
                body += "".join(f'<ellipse cx="{vx + rng.randint(-14, 14)}" cy="{sy + 40 + j * 28}" '
                                f'rx="12" ry="8" fill="#5f8f5a"/>' for j in range(length // 30))
    body += plant(rng.randint(560, 660), 600, 1.3)
    return svg(body)


def home_gallery_wall(rng, main, accent):
    frames = ""
    colours = [accent, shade(main, 0.7), "#efe7da", "#2a3d66", "#c99a3b", shade(accent, 1.5)]
    for x, y, w, h in ((300, 120, 160, 200), (480, 150, 240, 160), (740, 110, 150, 190),
                       (320, 340, 140, 110), (480, 330, 120, 150), (620, 330, 200, 130),
                       (840, 320, 110, 140)):
        frames += frame(x + rng.randint(-8, 8), y + rng.randint(-8, 8), w, h, rng.choice(colours))
    body = (room(rng, main) + frames
            + f'<ellipse cx="620" cy="710" rx="440" ry="50" fill="{shade(accent, 1.55)}"/>'
            + sofa(360, 470, main, accent))
    return svg(body)


def sky_and_ground(rng, ground=None, dusk=False):
    if dusk:
        sky1, sky2 = "#2b2d5c", "#e8a07a"
    else:
        sky1, sky2 = rng.choice([("#bfe0f2", "#f4e7d0"), ("#cfe8e6", "#f7f3e8"),
                                 ("#d8e4f5", "#f1f1ea")])
    ground = ground or rng.choice(["#8fb27c", "#7ea46f", "#9cbc86"])
    defs = ('<linearGradient id="s" x1="0" y1="0" x2="0" y2="1">'
            f'<stop offset="0" stop-color="{sky1}"/><stop offset="1" stop-color="{sky2}"/>'
            '</linearGradient>')
    hedge = shade("#5f8a55", 0.9 + rng.random() * 0.2)
    body = ('<rect width="1200" height="800" fill="url(#s)"/>'
            + ("" if dusk else f'<circle cx="{rng.randint(150, 1050)}" cy="140" r="60" fill="#fbe7a1"/>')
            + f'<path d="M0 420q100-50 200 0t200 0t200 0t200 0t200 0t200 0V520H0z" fill="{hedge}"/>'
            f'<rect y="500" width="1200" height="300" fill="{ground}"/>')
    return defs, body


def flowers(rng, n, x0, x1, y0, y1, colours):
    return "".join(f'<circle cx="{rng.randint(x0, x1)}" cy="{rng.randint(y0, y1)}" '
                   f'r="{rng.randint(7, 13)}" fill="{rng.choice(colours)}"/>' for _ in range(n))


def garden_bench(rng, main, accent):
    defs, body = sky_and_ground(rng)
    wood = rng.choice(["#a0683f", "#8a5a3b", "#b58352"])
    x = rng.randint(380, 480)
    body += (flowers(rng, 30, 40, 1160, 520, 600, [accent, "#f3d35b", "#ffffff", "#c86b98"])
             + f'<rect x="{x}" y="470" width="420" height="22" rx="4" fill="{wood}"/>'
             f'<rect x="{x}" y="500" width="420" height="22" rx="4" fill="{wood}"/>'
             f'<rect x="{x}" y="560" width="420" height="26" rx="4" fill="{shade(wood, 1.15)}"/>'
             f'<rect x="{x + 20}" y="470" width="22" height="200" fill="{shade(wood, 0.75)}"/>'
             f'<rect x="{x + 378}" y="470" width="22" height="200" fill="{shade(wood, 0.75)}"/>'
             f'<ellipse cx="{x + 210}" cy="690" rx="300" ry="30" fill="#6f9463" opacity=".6"/>')
    return svg(body, defs)


def garden_raised_beds(rng, main, accent):
    defs, body = sky_and_ground(rng, ground="#b8a58a")
    for i, x in enumerate((90, 460, 830)):
        w = 300
        body += (f'<rect x="{x}" y="520" width="{w}" height="120" fill="#9a6a40" '
                 f'stroke="#6b4a2c" stroke-width="6"/>'
                 f'<path d="M{x} 560h{w}M{x} 600h{w}" stroke="#6b4a2c" stroke-width="4"/>'
                 f'<rect x="{x + 8}" y="510" width="{w - 16}" height="16" fill="#5b4231"/>')
        for k in range(5):
            cx = x + 35 + k * 58
            if i == 1:
                body += (f'<path d="M{cx} 515l-14-70M{cx} 515l0-80M{cx} 515l14-70" '
                         f'stroke="#4f7a52" stroke-width="8"/>'
                         f'<circle cx="{cx}" cy="440" r="9" fill="#c84a3a"/>')
            else:
                body += (f'<circle cx="{cx}" cy="490" r="30" fill="{"#7fb069" if i else "#5f8f5a"}"/>'
                         f'<circle cx="{cx}" cy="490" r="15" fill="{"#a8d08d" if i else "#85b37a"}"/>')
    return svg(body, defs)


def garden_pond(rng, main, accent):
    defs, body = sky_and_ground(rng)
    cx = rng.randint(520, 680)
    body += (f'<ellipse cx="{cx}" cy="640" rx="380" ry="110" fill="#9a9588"/>'
             f'<ellipse cx="{cx}" cy="640" rx="350" ry="92" fill="#4c8fa8"/>'
             f'<ellipse cx="{cx - 60}" cy="620" rx="200" ry="40" fill="#6aaac2" opacity=".6"/>')
    for dx, dy in ((-180, 10), (-40, 40), (120, 0), (220, 45)):
        body += (f'<path d="M{cx + dx} {640 + dy}m-38 0a38 18 0 1 0 76 0l-38 0z" fill="#5f9a4f"/>'
                 f'<circle cx="{cx + dx + 10}" cy="{634 + dy}" r="9" fill="{rng.choice(["#f6c1cf", "#ffffff"])}"/>')
    for k in range(9):
        x = cx + 290 + k * 12
        body += f'<path d="M{x} 620q{rng.randint(-20, 20)}-120 {rng.randint(-10, 10)}-{rng.randint(150, 230)}" stroke="#5d7a3a" stroke-width="6" fill="none"/>'
    return svg(body, defs)


def garden_festoon(rng, main, accent):
    defs, body = sky_and_ground(rng, ground="#8c8579", dusk=True)
    body += '<path d="M0 130Q600 330 1200 130" stroke="#2b2b2b" stroke-width="4" fill="none"/>'
    for k in range(1, 16):
        t = k / 16
        x = 1200 * t
        y = (1 - t) ** 2 * 130 + 2 * (1 - t) * t * 330 + t ** 2 * 130
        body += (f'<circle cx="{x:.0f}" cy="{y + 22:.0f}" r="30" fill="#ffe9a8" opacity=".35"/>'
                 f'<circle cx="{x:.0f}" cy="{y + 22:.0f}" r="12" fill="#ffd66b"/>')
    x = rng.randint(420, 560)
    body += (f'<ellipse cx="{x + 120}" cy="540" rx="170" ry="36" fill="{shade(accent, 0.9)}"/>'
             f'<rect x="{x + 110}" y="540" width="20" height="130" fill="#3a3a3a"/>'
             f'<rect x="{x - 160}" y="520" width="90" height="12" fill="#3a3a3a"/>'
             f'<path d="M{x - 150} 520v-110M{x - 150} 532v130M{x - 80} 532v130" stroke="#3a3a3a" stroke-width="10"/>'
             f'<rect x="{x + 310}" y="520" width="90" height="12" fill="#3a3a3a"/>'
             f'<path d="M{x + 390} 520v-110M{x + 320} 532v130M{x + 390} 532v130" stroke="#3a3a3a" stroke-width="10"/>')
    return svg(body, defs)


def garden_pots(rng, main, accent):
    defs, body = sky_and_ground(rng, ground="#cfc3b0")
    body += "".join(f'<path d="M0 {y}H1200" stroke="#b7aa95" stroke-width="3"/>' for y in (560, 640, 730))
    x = 160
    while x < 1080:
        s = rng.choice([0.9, 1.2, 1.5, 1.8])
        body += plant(x, 660 - 40 * s, s, pot=rng.choice(["#c8704e", "#b5654a", "#d08a5c"]),
                      leaf=rng.choice(["#4f7a52", "#6b8f4e", "#3f6b4a"]))
        x += int(120 * s)
    return svg(body, defs)


def garden_brick_path(rng, main, accent):
    defs, body = sky_and_ground(rng)
    body += '<path d="M520 500L680 500L900 800L300 800z" fill="#b4654a"/>'
    for k in range(12):
        y = 500 + k * 26
        x0 = 520 - (y - 500) * 0.73
        x1 = 680 + (y - 500) * 0.73
        body += f'<path d="M{x0:.0f} {y}H{x1:.0f}" stroke="#8d4a35" stroke-width="3"/>'
    cols = [accent, "#f3d35b", "#ffffff", "#c86b98", "#8a6cc4"]
    body += (f'<path d="M0 500H520L300 800H0z" fill="#6f9463"/><path d="M680 500H1200V800H900z" fill="#6f9463"/>'
             + flowers(rng, 40, 20, 420, 520, 780, cols) + flowers(rng, 40, 780, 1180, 520, 780, cols))
    return svg(body, defs)


def garden_rose_arch(rng, main, accent):
    defs, body = sky_and_ground(rng)
    body += ('<path d="M560 500L640 500L760 800L440 800z" fill="#d8c6a5"/>'
             '<path d="M400 680V380a200 200 0 0 1 400 0V680" stroke="#3a3a3a" stroke-width="18" fill="none"/>'
             '<path d="M400 380a200 200 0 0 1 400 0" stroke="#4f7a52" stroke-width="44" fill="none"/>'
             '<path d="M400 380V680M800 380V680" stroke="#4f7a52" stroke-width="30"/>')
    rose = rng.choice(["#e05a7a", "#f08aa0", "#d94b4b", "#f4b6c2"])
    for k in range(26):
        if k < 14:
            a = math.pi * (1 - k / 13)
            x, y = 600 + 200 * math.cos(a), 380 - 200 * math.sin(a)
        else:
            x, y = rng.choice((400, 800)) + rng.randint(-14, 14), rng.randint(400, 660)
        body += f'<circle cx="{x:.0f}" cy="{y:.0f}" r="{rng.randint(11, 16)}" fill="{rose}"/>'
    return svg(body, defs)


def garden_lavender(rng, main, accent):
    defs, body = sky_and_ground(rng, ground="#d9cfbf")
    body += flowers(rng, 50, 0, 1200, 510, 800, ["#c4b8a4", "#b9ad98", "#e6dccb"])
    for row, y in enumerate((560, 650, 750)):
        for k in range(7 - row):
            x = 90 + k * (170 + row * 30) + rng.randint(-20, 20)
            r = 55 + row * 18
            stems = "".join(f"M{x - r + 10 + s * (2 * r - 20) // 8} {y - 10}"
                            f"l{(-r + 10 + s * (2 * r - 20) // 8) * 3 // 10} {-r}" for s in range(9))
            body += (f'<ellipse cx="{x}" cy="{y}" rx="{r}" ry="{r * 11 // 20}" fill="#7d8f6a"/>'
                     f'<path d="{stems}" stroke="#8a6cc4" stroke-width="9" '
                     'stroke-linecap="round"/>')
    return svg(body, defs)


def kitchen_base(rng, main, accent, uppers=True):
    wall = rng.choice(["#f3efe8", "#ece7df", "#f5f1ea"])
    top = rng.choice(["#d9d4cc", "#b88a5a", "#e9e6e1", "#5d5d62"])
    doors = "".join(
        f'<rect x="{80 + i * 175}" y="520" width="165" height="220" rx="6" '
        f'fill="{main}" stroke="{shade(main, 0.8)}" stroke-width="6"/>'
        f'<rect x="{150 + i * 175}" y="545" width="22" height="6" rx="3" fill="#c9a35a"/>'
        for i in range(6))
    up = "".join(
        f'<rect x="{80 + i * 175}" y="70" width="165" height="190" rx="6" '
        f'fill="{shade(main, 1.35)}" stroke="{shade(main, 0.85)}" stroke-width="6"/>'
        for i in range(2)) if uppers else ""
    return (f'<rect width="1200" height="800" fill="{wall}"/>' + up
            + f'<rect x="60" y="480" width="1080" height="40" fill="{top}"/>' + doors
            + '<rect x="0" y="740" width="1200" height="60" fill="#b49a7c"/>')


def kitchen_island(rng, main, accent):
    wall = rng.choice(["#f3efe8", "#ece7df"])
    body = (f'<rect width="1200" height="800" fill="{wall}"/>'
            f'<rect x="0" y="620" width="1200" height="180" fill="#c9b59a"/>'
            + window(760, 120, 300, 260))
    for x in (400, 600, 800)[:rng.choice([2, 3])]:
        body += (f'<path d="M{x} 0V200" stroke="#333" stroke-width="4"/>'
                 f'<circle cx="{x}" cy="250" r="70" fill="#fff3c4" opacity=".6"/>'
                 f'<path d="M{x - 60} 250a60 60 0 0 1 120 0z" fill="{accent}"/>')
    body += (f'<rect x="250" y="430" width="700" height="40" fill="#e9e6e1"/>'
             f'<rect x="270" y="470" width="660" height="190" fill="{main}" '
             f'stroke="{shade(main, 0.8)}" stroke-width="6"/>'
             f'<path d="M490 470v190M710 470v190" stroke="{shade(main, 0.8)}" stroke-width="6"/>'
             '<circle cx="560" cy="410" r="22" fill="#e0a030"/><circle cx="600" cy="415" r="22" fill="#c84a3a"/>')
    return svg(body)


def kitchen_shelves(rng, main, accent):
    body = kitchen_base(rng, main, accent, uppers=False)
    for r, y in enumerate((180, 320)):
        body += f'<rect x="300" y="{y}" width="600" height="20" fill="#b88a5a"/>'
        x = 320
        while x < 860:
            kind = rng.random()
            if kind < 0.4:
                body += "".join(f'<ellipse cx="{x + 30}" cy="{y - 10 - k * 9}" rx="34" ry="6" '
                                f'fill="#f7f5f0" stroke="#cfcac0" stroke-width="2"/>' for k in range(5))
                x += 80
            elif kind < 0.7:
                body += (f'<rect x="{x}" y="{y - 70}" width="44" height="70" rx="8" fill="#dfe9ee" '
                         f'opacity=".9"/><rect x="{x + 6}" y="{y - 40}" width="32" height="34" '
                         f'fill="{rng.choice(["#c99a3b", "#c8704e", "#7c7d45"])}"/>')
                x += 60
            else:
                body += (f'<path d="M{x} {y - 46}h40v34a20 12 0 0 1-40 0z" fill="{accent}"/>'
                         f'<path d="M{x + 40} {y - 38}a10 10 0 0 1 0 20" stroke="{accent}" '
                         f'stroke-width="5" fill="none"/>')
                x += 65
    return svg(body)


def kitchen_range(rng, main, accent):
    body = kitchen_base(rng, main, accent, uppers=False)
    colour = rng.choice(["#2a3d66", "#b5523b", "#2f5d45", "#3d4147", "#efe7da"])
    body += ('<rect x="380" y="60" width="440" height="40" fill="#c9c4bb"/>'
             '<path d="M420 100h360l60 160h-480z" fill="#d9d4cc"/>'
             '<rect x="340" y="270" width="520" height="210" fill="#ffffff" opacity=".6"/>'
             f'<rect x="350" y="460" width="500" height="280" rx="10" fill="{colour}"/>'
             f'<rect x="350" y="440" width="500" height="40" rx="6" fill="{shade(colour, 0.7)}"/>'
             '<rect x="380" y="520" width="210" height="190" rx="8" fill="#2b2b2b" opacity=".35"/>'
             '<rect x="610" y="520" width="210" height="190" rx="8" fill="#2b2b2b" opacity=".35"/>'
             '<path d="M400 510h170M630 510h170" stroke="#c9a35a" stroke-width="10" stroke-linecap="round"/>'
             + "".join(f'<circle cx="{390 + k * 60}" cy="490" r="9" fill="#c9a35a"/>' for k in range(8))
             + '<ellipse cx="480" cy="432" rx="60" ry="12" fill="#3a3a3a"/>'
             '<path d="M640 430h120v-50h-120z" fill="#8a8a8a"/>')
    return svg(body)


def kitchen_butler_sink(rng, main, accent):
    body = kitchen_base(rng, main, accent, uppers=False) + window(420, 110, 360, 300)
    body += ('<rect x="430" y="470" width="340" height="130" rx="12" fill="#ffffff" '
             'stroke="#dcd8d0" stroke-width="6"/>'
             '<path d="M600 470v-90a40 40 0 0 1 80 0v20" stroke="#b08d57" stroke-width="14" fill="none"/>'
             '<rect x="568" y="460" width="64" height="14" rx="4" fill="#b08d57"/>'
             + plant(300, 470, 0.5) + plant(900, 470, 0.55))
    return svg(body)


def kitchen_glass_cabinets(rng, main, accent):
    body = kitchen_base(rng, main, accent, uppers=False)
    for i in range(3):
        x = 230 + i * 260
        body += (f'<rect x="{x}" y="60" width="230" height="380" rx="6" fill="{shade(main, 1.2)}" '
                 f'stroke="{shade(main, 0.8)}" stroke-width="8"/>'
                 f'<rect x="{x + 20}" y="80" width="190" height="340" fill="#e6f0f2"/>')
        for y in (180, 300):
            body += f'<rect x="{x + 20}" y="{y}" width="190" height="8" fill="{shade(main, 0.9)}"/>'
            for k in range(4):
                gx = x + 40 + k * 45
                body += (f'<path d="M{gx} {y - 60}h26l-4 60h-18z" fill="#ffffff" '
                         f'stroke="#9fb6bd" stroke-width="3"/>' if (k + i) % 2 else
                         f'<ellipse cx="{gx + 13}" cy="{y - 30}" rx="22" ry="30" fill="#f7f5f0" '
                         f'stroke="#cfcac0" stroke-width="3"/>')
        body += f'<path d="M{x + 115} 80v340" stroke="{shade(main, 0.8)}" stroke-width="6"/>'
    return svg(body)


def kitchen_breakfast_bar(rng, main, accent):
    body = kitchen_base(rng, main, accent)
    body += ('<rect x="200" y="560" width="800" height="30" fill="#b88a5a"/>'
             f'<rect x="220" y="590" width="760" height="150" fill="{shade(main, 0.9)}"/>')
    for x in (330, 580, 830):
        body += (f'<rect x="{x - 60}" y="610" width="120" height="26" rx="13" fill="{accent}"/>'
                 f'<path d="M{x - 45} 636l-15 140M{x + 45} 636l15 140M{x - 50} 720h100" '
                 'stroke="#3a3a3a" stroke-width="8"/>')
    body += '<circle cx="480" cy="540" r="20" fill="#f7f5f0"/><rect x="650" y="520" width="30" height="40" rx="6" fill="#ffffff"/>'
    return svg(body)


def kitchen_pan_rail(rng, main, accent):
    body = kitchen_base(rng, main, accent, uppers=False)
    body += ('<rect x="180" y="270" width="840" height="12" rx="6" fill="#b87333"/>')
    x = 220
    while x < 960:
        r = rng.randint(38, 62)
        body += (f'<path d="M{x} 282v40" stroke="#8a5a2b" stroke-width="5"/>'
                 f'<rect x="{x - 6}" y="318" width="12" height="70" rx="5" fill="#8a5a2b"/>'
                 f'<circle cx="{x}" cy="{388 + r}" r="{r}" fill="#c87f45"/>'
                 f'<circle cx="{x}" cy="{388 + r}" r="{r - 12}" fill="#d9955e"/>')
        x += 2 * r + 40
    return svg(body)


def kitchen_zellige(rng, main, accent):
    tile = rng.choice(["#2d7a7a", "#e8bfb5", "#f4ece2", "#9caf88", "#2a3d66"])
    # Handmade tiles differ in shade; a repeating block of nine shows it.
    tiles = "".join(f'<rect x="{c * 54 + 2}" y="{r * 54 + 2}" width="50" height="50" rx="4" '
                    f'fill="{shade(tile, 0.88 + rng.random() * 0.25)}"/>'
                    for r in range(3) for c in range(3))
    defs = f'<pattern id="z" width="162" height="162" patternUnits="userSpaceOnUse">{tiles}</pattern>'
    body = kitchen_base(rng, main, accent, uppers=False)
    body += ('<rect x="60" y="40" width="1080" height="440" fill="url(#z)"/>'
             '<rect x="60" y="470" width="1080" height="14" fill="#ffffff" opacity=".5"/>'
             + plant(300, 470, 0.5)
             + '<rect x="800" y="410" width="120" height="70" rx="10" fill="#f7f5f0"/>')
    return svg(body, defs)


# The features the captions name, each with its drawing.
DRAWINGS = {
    "a velvet sofa": home_sofa, "a brass floor lamp": home_floor_lamp,
    "a reading chair by the window": home_reading_chair, "a vintage sideboard": home_sideboard,
    "a linen headboard": home_headboard, "built-in shelving": home_shelving,
    "trailing plants": home_trailing_plants, "a gallery wall": home_gallery_wall,
    "a timber bench": garden_bench, "raised oak beds": garden_raised_beds,
    "a small pond": garden_pond, "festoon lights": garden_festoon,
    "terracotta pots": garden_pots, "a brick path": garden_brick_path,
    "a rose arch": garden_rose_arch, "lavender and gravel": garden_lavender,
    "pendant lights over the island": kitchen_island, "open oak shelves": kitchen_shelves,
    "a range cooker": kitchen_range, "a butler sink": kitchen_butler_sink,
    "glass-fronted cabinets": kitchen_glass_cabinets, "a breakfast bar": kitchen_breakfast_bar,
    "a copper pan rail": kitchen_pan_rail, "zellige tiles": kitchen_zellige,
}

# ---------------------------------------------------------------------------
# Articles


def fill(text, ctx):
    return text.format(**ctx)


def render_table(kind, ctx):
    caption, headers, rows_fn = TABLES[kind]
    rows = rows_fn(ctx)
    head = "".join(f"<th>{h}</th>" for h in headers)
    body = "".join("<tr>" + "".join(f"<td>{cell}</td>" for cell in row) + "</tr>" for row in rows)
    return (f"<table>\n<caption>{caption}</caption>\n<thead><tr>{head}</tr></thead>\n"
            f"<tbody>{body}</tbody>\n</table>")


def render_section(section, ctx, rng, first):
    """Blocks of one section: heading, paragraphs, then its list, table or sub-headings."""
    blocks = [f"<h2>{rng.choice(section['h'])}</h2>"]
    paragraphs = section["p"]
    count = len(paragraphs) if first else rng.randint(1, len(paragraphs))
    for k in sorted(rng.sample(range(len(paragraphs)), count)):
        blocks.append(f"<p>{fill(paragraphs[k], ctx)}</p>")
    if "ul" in section:
        items = rng.sample(section["ul"], rng.randint(4, min(6, len(section["ul"]))))
        blocks.append("<ul>\n" + "\n".join(f"  <li>{fill(i, ctx)}</li>" for i in items)
                      + "\n</ul>")
    if "ol" in section:
        steps = section["ol"]
        keep = sorted(rng.sample(range(len(steps)), rng.randint(4, len(steps))))
        blocks.append("<ol>\n" + "\n".join(f"  <li>{steps[i]}</li>" for i in keep) + "\n</ol>")
    if "table" in section:
        blocks.append(render_table(section["table"], ctx))
    if "h3" in section:
        for h, p in rng.sample(section["h3"], rng.randint(2, len(section["h3"]))):
            blocks.append(f"<h3>{h}</h3>")
            blocks.append(f"<p>{fill(p, ctx)}</p>")
    return blocks


def build_content(topic, ctx, rng, shape):
    blocks = [f"<p>{fill(rng.choice(topic['intros']), ctx)}</p>"]
    sections = rng.sample(topic["sections"], rng.randint(3, 5))
    for i, section in enumerate(sections):
        sblocks = render_section(section, ctx, rng, first=(i == 0))
        if i == 0 and len(sblocks) < 4:
            # The first section carries at least three blocks, so that the
            # advertisement slots after the third and fifth blocks fall
            # between paragraphs.
            quote, who = rng.choice(topic["quotes"])
            sblocks.append(f"<blockquote>“{quote}” <cite>{who}</cite></blockquote>")
        blocks += sblocks
        if i == 1 and rng.random() < 0.6:
            quote, who = rng.choice(topic["quotes"])
            blocks.append(f"<blockquote>“{quote}” <cite>{who}</cite></blockquote>")
    if rng.random() < 0.45:
        blocks.append("<h2>Frequently asked questions</h2>")
        for q, a in rng.sample(topic["faq"], rng.randint(2, 3)):
            blocks.append(f"<h3>{fill(q, ctx)}</h3>")
            blocks.append(f"<p>{fill(a, ctx)}</p>")
    blocks.append(f"<h2>{rng.choice(['Final thoughts', 'Bringing it together', 'In short'])}</h2>")
    blocks.append(f"<p>{fill(rng.choice(topic['closers']), ctx)}</p>")
    if shape == "h3-only":
        # Written without second-level headings: only the end slot and the
        # numbered slots receive the advertisement.
        blocks = [b.replace("<h3>", "<h4>").replace("</h3>", "</h4>")
                  .replace("<h2>", "<h3>").replace("</h2>", "</h3>") for b in blocks]
    elif shape == "loose":
        # Some generators end with bare text outside any element; the tool
        # wraps it in a paragraph of its own.
        blocks.append("Prices and availability were checked when this article was written "
                      "and may have changed since.")
    return "\n".join(blocks)


def make_title(keyword_base, suffix, rng):
    base = title_case(keyword_base)
    pattern = rng.choice(TITLE_PATTERNS[suffix])
    return cap(pattern.format(n=rng.choice([7, 9, 12, 15, 18, 21, 24, 27, 30]), Base=base,
                          a_Base=a_an(keyword_base)[:2].strip() + " " + base))


def image_list(topic, ctx, rng, count, first=None):
    """`count` pictures, each the drawing of a feature its caption names;
    `first` names the feature of the first picture instead of a random one."""
    main = COLOURS.get(ctx["colour"], "#8aa38b")
    images = []
    features = rng.sample(topic["features"], min(count, len(topic["features"])))
    if first:
        features = [first] + [f for f in features if f != first]
    patterns = ["{Feature}", "The {subject} from another angle, with {feature}",
                "{Feature}, styled for {season}", "A second idea: {feature}",
                "Another look at {feature}"]
    if topic is not GARDEN:
        # Rooms and kitchens take the scheme's colour on the walls or the
        # cabinets, so a caption may name it.
        patterns += ["{Colour} {subject} with {feature}", "{Feature} in {a_colour} scheme"]
    rng.shuffle(patterns)
    for i in range(count):
        feature = features[i % len(features)]
        accent = rng.choice(ACCENTS)
        if i == 0:
            title = f"{cap(ctx['ms'])} with {feature}"
        else:
            title = patterns[(i - 1) % len(patterns)].format(
                Feature=cap(feature), feature=feature, Colour=cap(ctx["colour"]),
                a_colour=a_an(ctx["colour"]), subject=ctx["subject"],
                season=rng.choice(["spring", "summer", "autumn", "winter"]))
        drawing = DRAWINGS[feature](rng, main, accent)
        images.append({"image_url": svg_data_url(drawing), "title": title})
    return images


def topic_keywords(topic, rng, count):
    seen = set()
    out = []
    while len(out) < count:
        subject = rng.choice(topic["subjects"])
        mod = rng.choice(topic["mods"] + [""])
        suffix = rng.choice(topic["suffixes"])
        if suffix in topic.get("room_suffixes", ()) and subject not in topic["rooms"]:
            continue
        if set(re.split(r"[ -]", mod)) & set(re.split(r"[ -]", subject)):
            continue  # "small small kitchen", "cottage-style cottage border"
        base = f"{mod} {subject}".strip()
        keyword = f"{base} {suffix}"
        if keyword in seen:
            continue
        seen.add(keyword)
        out.append({"keyword": keyword, "subject": subject, "mod": mod, "suffix": suffix})
    return out


def build_rows():
    rng = random.Random(SEED)
    rows = []
    day = datetime.datetime(2023, 1, 9, 8, 0, 0)
    slugs = set()
    for topic in TOPICS:
        entries = topic_keywords(topic, rng, 100 - len(AWKWARD[topic["name"]]))
        # The awkward rows go at fixed places in the block, some among the
        # first twenty so that the index pages list them.
        for pos, extra in zip((3, 11, 42, 77), AWKWARD[topic["name"]]):
            entries.insert(pos, dict(extra, suffix="ideas", awkward=True))
        for n, e in enumerate(entries):
            mod, subject = e["mod"], e["subject"]
            ms = f"{mod} {subject}".strip()
            colour = mod if mod in COLOURS else rng.choice(
                ["sage green", "terracotta", "warm white", "navy blue", "ochre", "olive",
                 "dusty pink", "forest green", "soft grey", "teal"])
            colour2 = rng.choice([c for c in ("terracotta", "ochre", "deep navy", "blush",
                                              "forest green", "mustard", "charcoal")
                                  if c != colour])
            ctx = {"kw": e["keyword"], "subject": subject, "subjects": plural(subject),
                   "ms": ms, "a_ms": a_an(ms), "A_ms": cap(a_an(ms)),
                   "a_subject": a_an(subject), "colour": colour, "Colour": cap(colour),
                   "colour2": colour2, "rng": rng}
            if e.get("awkward"):
                title = e["title"]
                slug = e.get("slug") or slugify(e["keyword"])
            else:
                title = make_title(ms, e["suffix"], rng) if rng.random() < 0.72 else None
                slug = slugify(e["keyword"])
            while slug in slugs:
                slug += "-2"
            slugs.add(slug)
            shape = "normal"
            if n % 37 == 5:
                shape = "h3-only"
            elif n % 29 == 8:
                shape = "loose"
            content = build_content(topic, ctx, rng, shape)
            if n in (17, 58, 93):
                images = []  # an empty list written with a space still counts as a list
                images_text = "[ ]"
            else:
                count = e.get("images") or rng.choice([1, 2, 3, 3, 4, 4, 5, 5, 6, 7, 8, 9])
                first = "built-in shelving" if topic is HOME and n == 6 else None
                images = image_list(topic, ctx, rng, count, first)
                if first:
                    images[0]["title"] = 'Anna\'s "quiet corner" & bookshelf'
                images_text = json.dumps(images, ensure_ascii=False)
            day += datetime.timedelta(days=rng.randint(1, 3), hours=rng.randint(0, 9),
                                      minutes=rng.randint(0, 59))
            created = day.strftime("%Y-%m-%d %H:%M:%S")
            if topic is GARDEN and n == 9:
                created = BAD_DATES[0]
            if topic is KITCHEN and n == 14:
                created = BAD_DATES[1]
            rows.append((e["keyword"], slug, images_text, title, content, created))
            if n in (30, 66):
                # Rows the tool skips: no images, or content of spaces only.
                rows.append((e["keyword"] + " draft", slug + "-draft", "[]", None,
                             "<p>Draft.</p>", created))
            if n == 50:
                rows.append((e["keyword"] + " stub", slug + "-stub", images_text, None, "   ",
                             created))
    return rows


SCHEMA = """
CREATE TABLE posts (
  id INTEGER PRIMARY KEY,
  keyword TEXT NOT NULL,
  slug TEXT NOT NULL,
  images TEXT,
  ai_title TEXT,
  ai_content TEXT,
  created_at DATETIME NOT NULL
);
"""


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "data", "demo.db"))
    args = parser.parse_args()

    rows = build_rows()
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    tmp = args.out + ".tmp"
    if os.path.exists(tmp):
        os.remove(tmp)
    db = sqlite3.connect(tmp)
    db.executescript(SCHEMA)
    db.executemany("INSERT INTO posts (keyword, slug, images, ai_title, ai_content, created_at) "
                   "VALUES (?, ?, ?, ?, ?, ?)", rows)
    db.commit()
    db.close()
    os.replace(tmp, args.out)
    skipped = sum(1 for r in rows if r[2] == "[]" or not r[4].strip())
    print(f"{args.out}: {len(rows)} rows: {len(rows) - skipped} articles, and {skipped} rows "
          "that the tool skips on purpose (an images list of [] or blank content)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
