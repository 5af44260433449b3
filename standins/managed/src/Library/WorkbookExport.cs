using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Net;
using System.Text;
using System.Text.Json;

namespace StandIn.Library
{
    /// <summary>An image a workbook holds: its id, where it sits and its size; the bytes live in the cache.</summary>
    public sealed record WorkbookImage(string PicId, string? Sheet, string? Cell, long Length, string? Url);

    /// <summary>
    /// Everything a workbook shows besides its cells, for the JSON view: the
    /// uid, the file name, the settings a user can change, the images, the
    /// redactions and the transparent-view flag. Never a password.
    /// </summary>
    public sealed class WorkbookView
    {
        public string? Uid { get; set; }

        public string? FileName { get; set; }

        public TesselWorkbookSettings Settings { get; set; } = new TesselWorkbookSettings();

        public List<WorkbookImage> Images { get; } = new List<WorkbookImage>();

        public List<string> Redactions { get; } = new List<string>();

        public bool TransparentView { get; set; }
    }

    /// <summary>The JSON and HTML forms of a workbook (System.Text.Json; UTF-8; no password ever); the PDF form is <see cref="PdfExport"/>.</summary>
    public static class WorkbookExport
    {
        /// <summary>
        /// {"uid", "fileName", "protected", "settings": {...}, "sheets": [{"name", "cells": [{"cell", "row",
        /// "column", "value", "formula"?}]}], "images": [...], "redactions": [...], "transparentView"}; with
        /// <paramref name="onlySheet"/> only that sheet (KeyNotFoundException when there is none).
        /// </summary>
        public static string Json(WorkbookView view, WorkbookContent content, string? onlySheet = null)
        {
            using var buffer = new MemoryStream();
            WriteJson(view, content, buffer, onlySheet);
            return Encoding.UTF8.GetString(buffer.ToArray());
        }

        public static void WriteJson(WorkbookView view, WorkbookContent content, Stream stream, string? onlySheet = null)
        {
            IEnumerable<WorkbookSheet> sheets = content.Sheets;
            if (onlySheet is not null)
            {
                WorkbookSheet sheet = content.Sheet(onlySheet)
                                      ?? throw new KeyNotFoundException("The workbook has no sheet named '" + onlySheet + "'.");
                sheets = new[] { sheet };
            }
            using var json = new Utf8JsonWriter(stream);
            json.WriteStartObject();
            json.WriteString("uid", view.Uid);
            json.WriteString("fileName", view.FileName);
            json.WriteBoolean("protected", content.PasswordHash is not null);
            json.WriteStartObject("settings");
            TesselWorkbookSettings s = view.Settings;
            json.WriteString("author", s.Author);
            json.WriteBoolean("date1904", s.Date1904);
            json.WriteNumber("maxIteration", s.MaxIteration);
            json.WriteBoolean("iteration", s.Iteration);
            json.WriteBoolean("forceFullCalculate", s.ForceFullCalculate);
            json.WriteBoolean("createCalcChain", s.CreateCalcChain);
            json.WriteBoolean("reCalculateOnOpen", s.ReCalculateOnOpen);
            json.WriteBoolean("precisionAsDisplayed", s.PrecisionAsDisplayed);
            json.WriteBoolean("enableMacros", s.EnableMacros);
            json.WriteBoolean("checkCustomNumberFormat", s.CheckCustomNumberFormat);
            json.WriteBoolean("checkExcelRestriction", s.CheckExcelRestriction);
            json.WriteEndObject();
            json.WriteStartArray("sheets");
            foreach (WorkbookSheet sheet in sheets)
            {
                json.WriteStartObject();
                json.WriteString("name", sheet.Name);
                json.WriteStartArray("cells");
                foreach (var pair in sheet.Cells)
                {
                    json.WriteStartObject();
                    json.WriteString("cell", pair.Key.ToString());
                    json.WriteNumber("row", pair.Key.Row);
                    json.WriteNumber("column", pair.Key.Column);
                    json.WriteString("value", pair.Value.Value);
                    if (pair.Value.Formula is not null)
                    {
                        json.WriteString("formula", pair.Value.Formula);
                    }
                    json.WriteEndObject();
                }
                json.WriteEndArray();
                json.WriteEndObject();
            }
            json.WriteEndArray();
            json.WriteStartArray("images");
            foreach (WorkbookImage image in view.Images)
            {
                WriteImage(json, image);
            }
            json.WriteEndArray();
            json.WriteStartArray("redactions");
            foreach (string redaction in view.Redactions)
            {
                json.WriteStringValue(redaction);
            }
            json.WriteEndArray();
            json.WriteBoolean("transparentView", view.TransparentView);
            json.WriteEndObject();
        }

        public static string ImageJson(WorkbookImage image)
        {
            using var buffer = new MemoryStream();
            using (var json = new Utf8JsonWriter(buffer))
            {
                WriteImage(json, image);
            }
            return Encoding.UTF8.GetString(buffer.ToArray());
        }

        private static void WriteImage(Utf8JsonWriter json, WorkbookImage image)
        {
            json.WriteStartObject();
            json.WriteString("picid", image.PicId);
            json.WriteString("sheet", image.Sheet);
            json.WriteString("cell", image.Cell);
            json.WriteNumber("length", image.Length);
            json.WriteString("url", image.Url);
            json.WriteEndObject();
        }

        /// <summary>{"error": msg}.</summary>
        public static string ErrorJson(string? message)
        {
            using var buffer = new MemoryStream();
            using (var json = new Utf8JsonWriter(buffer))
            {
                json.WriteStartObject();
                json.WriteString("error", message);
                json.WriteEndObject();
            }
            return Encoding.UTF8.GetString(buffer.ToArray());
        }

        /// <summary>Cells from JSON of the form <see cref="Json"/> writes, into <paramref name="content"/>
        /// (merged: cells named replace those there). Answers the uid the JSON names.</summary>
        public static string? ReadJson(string? text, WorkbookContent content)
        {
            if (text is null)
            {
                throw new ArgumentNullException(nameof(text), "There is no JSON to read.");
            }
            using JsonDocument document = JsonDocument.Parse(text);
            JsonElement root = document.RootElement;
            if (root.TryGetProperty("sheets", out JsonElement sheets))
            {
                foreach (JsonElement sheet in sheets.EnumerateArray())
                {
                    WorkbookSheet target = content.SheetOrNew(sheet.GetProperty("name").GetString() ?? WorkbookText.DefaultSheet);
                    if (!sheet.TryGetProperty("cells", out JsonElement cells))
                    {
                        continue;
                    }
                    foreach (JsonElement cell in cells.EnumerateArray())
                    {
                        CellAddress address = CellAddress.Parse(cell.GetProperty("cell").GetString());
                        string? formula = cell.TryGetProperty("formula", out JsonElement f) ? f.GetString() : null;
                        target[address] = new WorkbookCell(cell.GetProperty("value").GetString() ?? "", formula);
                    }
                }
            }
            return root.TryGetProperty("uid", out JsonElement uid) && uid.ValueKind == JsonValueKind.String ? uid.GetString() : null;
        }

        /// <summary>A small HTML page: one table per sheet, every text escaped.</summary>
        public static void WriteHtml(WorkbookContent content, Stream stream)
        {
            var html = new StringBuilder("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Workbook</title></head><body>\n");
            foreach (WorkbookSheet sheet in content.Sheets)
            {
                html.Append("<h2>").Append(WebUtility.HtmlEncode(sheet.Name)).Append("</h2>\n<table>\n");
                foreach (var row in sheet.Cells.GroupBy(c => c.Key.Row))
                {
                    html.Append("<tr>");
                    int column = 0;
                    foreach (var cell in row)
                    {
                        for (; column < cell.Key.Column; column++)
                        {
                            html.Append("<td></td>");
                        }
                        html.Append("<td>").Append(WebUtility.HtmlEncode(cell.Value.Value)).Append("</td>");
                        column++;
                    }
                    html.Append("</tr>\n");
                }
                html.Append("</table>\n");
            }
            html.Append("</body></html>\n");
            byte[] bytes = Encoding.UTF8.GetBytes(html.ToString());
            stream.Write(bytes, 0, bytes.Length);
        }
    }
}
